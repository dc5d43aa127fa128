import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import DialogoDocumentos from "../../src/documentos/DialogoDocumentos";
import { useInterfaz } from "../../src/estado/interfaz";
import { iniciarTraducciones } from "../../src/i18n";
import { esperarRespuestas, fallo, guion, pendiente, reiniciarTiendas } from "./tiendas";

const VACIO = "Aquí aparecerán los archivos descargados desde Kestrova en esta sesión.";
const A = { id: 1, nombre: "informe.pdf" };
const B = { id: 2, nombre: "acta (1).docx" };

let deshacer: () => void;
beforeEach(async () => {
  await iniciarTraducciones("es");
});
afterEach(() => {
  cleanup();
  deshacer?.();
});

async function preparar(respuestas: Record<string, unknown>) {
  const rt = guion(respuestas);
  deshacer = reiniciarTiendas();
  await esperarRespuestas();
  return rt;
}

async function abrir() {
  await act(async () => {
    useInterfaz.getState().abrirDocumentos(true);
    await esperarRespuestas();
  });
}

const filas = () => screen.queryAllByRole("listitem").map((li) => li.querySelector("button")?.textContent);

describe("recent documents dialog", () => {
  it("asks nothing while closed, lists on opening and again on each successful download", async () => {
    let respuesta: unknown[] = [A];
    const rt = await preparar({ documentos_recientes: () => respuesta });
    render(<DialogoDocumentos />);
    expect(rt.de("documentos_recientes")).toHaveLength(0);
    expect(screen.queryByRole("dialog")).toBeNull();

    await abrir();
    expect(screen.getByRole("dialog", { name: "Documentos recientes" })).toBeTruthy();
    expect(filas()).toEqual(["informe.pdf"]);

    // failed and blocked downloads leave the revision alone
    await act(async () => {
      rt.emitir("descarga-terminada", { nombre: "x.exe", ok: false, bloqueada: true });
      rt.emitir("descarga-terminada", { nombre: "", ok: false, bloqueada: false });
      await esperarRespuestas();
    });
    expect(rt.de("documentos_recientes")).toHaveLength(1);

    respuesta = [B, A];
    await act(async () => {
      rt.emitir("descarga-terminada", { nombre: B.nombre, ok: true, bloqueada: false });
      await esperarRespuestas();
    });
    expect(rt.de("documentos_recientes")).toHaveLength(2);
    expect(filas()).toEqual(["acta (1).docx", "informe.pdf"]);
    expect(screen.getByTitle("acta (1).docx")).toBeTruthy();
  });

  it.each([
    ["an empty list", []],
    ["a failure", fallo("interno")],
    ["an answer that is not a list", { id: 1 }],
  ])("shows the empty text for %s", async (_, respuesta) => {
    await preparar({ documentos_recientes: respuesta });
    render(<DialogoDocumentos />);
    await abrir();
    expect(screen.getByText(VACIO)).toBeTruthy();
    expect(screen.queryAllByRole("listitem")).toHaveLength(0);
  });

  it("opens and reveals by id without waiting; failures change nothing", async () => {
    const rt = await preparar({
      documentos_recientes: [B, A],
      abrir_documento: fallo("interno"),
      mostrar_documento: fallo("interno"),
    });
    render(<DialogoDocumentos />);
    await abrir();
    fireEvent.click(screen.getByRole("button", { name: "informe.pdf" }));
    fireEvent.click(screen.getAllByRole("button", { name: "Mostrar en carpeta" })[0]);
    await act(esperarRespuestas);
    expect(rt.de("abrir_documento").map((l) => l.args)).toEqual([{ id: 1 }]);
    expect(rt.de("mostrar_documento").map((l) => l.args)).toEqual([{ id: 2 }]);
    expect(filas()).toEqual(["acta (1).docx", "informe.pdf"]);
    expect(rt.de("documentos_recientes")).toHaveLength(1);
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("closes by the layer or the close button, not by Escape or a press inside", async () => {
    await preparar({ documentos_recientes: [A] });
    render(<DialogoDocumentos />);
    await abrir();
    const dialogo = screen.getByRole("dialog");
    fireEvent.keyDown(dialogo, { key: "Escape" });
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.pointerDown(dialogo);
    expect(useInterfaz.getState().documentosAbiertos).toBe(true);
    fireEvent.pointerDown(dialogo.parentElement!);
    expect(useInterfaz.getState().documentosAbiertos).toBe(false);
    expect(screen.queryByRole("dialog")).toBeNull();

    await abrir();
    fireEvent.click(screen.getByRole("button", { name: "Cerrar" }));
    expect(useInterfaz.getState().documentosAbiertos).toBe(false);
  });

  it("drops an answer that arrives after the dialog was closed or after a newer request", async () => {
    const respuestas = [pendiente(), pendiente(), pendiente()];
    let n = 0;
    const rt = await preparar({ documentos_recientes: () => respuestas[n++].promesa });
    render(<DialogoDocumentos />);
    await abrir();
    act(() => useInterfaz.getState().abrirDocumentos(false));
    await abrir();
    act(() => rt.emitir("descarga-terminada", { nombre: B.nombre, ok: true, bloqueada: false }));
    expect(rt.de("documentos_recientes")).toHaveLength(3);
    await act(async () => {
      respuestas[2].resolver([B, A]);
      await esperarRespuestas();
    });
    await act(async () => {
      respuestas[1].resolver([A]);
      respuestas[0].resolver([]);
      await esperarRespuestas();
    });
    expect(filas()).toEqual(["acta (1).docx", "informe.pdf"]);
  });
});
