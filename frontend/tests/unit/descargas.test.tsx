import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AvisoDescarga } from "../../src/estado/AvisoDescarga";
import { useDescargas } from "../../src/estado/descargas";
import { useInterfaz } from "../../src/estado/interfaz";
import { iniciarTraducciones } from "../../src/i18n";
import { esperarRespuestas, guion, reiniciarTiendas } from "./tiendas";

let deshacer: () => void;
beforeEach(async () => {
  await iniciarTraducciones("es");
});
afterEach(() => {
  cleanup();
  deshacer?.();
  vi.useRealTimers();
});

async function conEventos(respuestas: Record<string, unknown> = {}) {
  const rt = guion(respuestas);
  deshacer = reiniciarTiendas();
  await esperarRespuestas();
  return rt;
}

describe("download notice", () => {
  it("shows the last download and hides 12 s after the last event; only successes count", async () => {
    const rt = await conEventos();
    vi.useFakeTimers();
    rt.emitir("descarga-terminada", { nombre: "a.pdf", ok: true, bloqueada: false });
    vi.advanceTimersByTime(5_000);
    rt.emitir("descarga-terminada", { nombre: "b.pdf", ok: false, bloqueada: false });
    expect(useDescargas.getState()).toMatchObject({ aviso: { nombre: "b.pdf", ok: false }, revision: 1 });
    vi.advanceTimersByTime(11_999);
    expect(useDescargas.getState().aviso).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(useDescargas.getState()).toMatchObject({ aviso: null, revision: 1 });
  });

  it.each([
    [{ nombre: "a.pdf", ok: true, bloqueada: false }, "Descargado: a.pdf", true],
    [{ nombre: "a.pdf", ok: false, bloqueada: false }, "No se pudo descargar el archivo", false],
    [{ nombre: "x.exe", ok: false, bloqueada: true }, "Descarga bloqueada: x.exe", false],
  ])("%j reads %j; folder button: %s", async (aviso, texto, carpeta) => {
    const rt = await conEventos({ mostrar_descarga: null });
    render(<AvisoDescarga />);
    expect(screen.queryByRole("status")).toBeNull();
    act(() => rt.emitir("descarga-terminada", aviso));
    expect(screen.getByTitle(texto).textContent).toBe(texto);
    const boton = screen.queryByRole("button", { name: "Mostrar en carpeta" });
    expect(boton !== null).toBe(carpeta);
    if (boton) fireEvent.click(boton);
    expect(rt.de("mostrar_descarga")).toHaveLength(carpeta ? 1 : 0);
    fireEvent.click(screen.getByRole("button", { name: "Cerrar" }));
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("UI flags", () => {
  it("opens the calculator with its title, ignoring a failure, and keeps no state for it", async () => {
    const rt = guion({});
    useInterfaz.getState().abrirCalculadora(false);
    useInterfaz.getState().abrirCalculadora(true);
    await esperarRespuestas();
    expect(rt.de("mostrar_calculadora").map((l) => l.args)).toEqual([{ titulo: "Calculadora rápida" }]);
    useInterfaz.getState().abrirAjustes(true);
    expect(useInterfaz.getState().ajustesAbiertos).toBe(true);
  });
});
