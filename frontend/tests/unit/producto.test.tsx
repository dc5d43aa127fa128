import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useProductos } from "../../src/estado/productos";
import { iniciarTraducciones } from "../../src/i18n";
import { Enrutador, historiaEnMemoria } from "../../src/marco/enrutador";
import { FIN_DE_PROCESO } from "../../src/producto/estadoDeCarga";
import { VistaProducto } from "../../src/producto/VistaProducto";
import { instalarRuntime } from "./runtimeFalso";

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
afterEach(cleanup);

// The loading screen is a piece loaded when first drawn, which may take a while in a busy test run.
const TROZO = { timeout: 10_000 };
const producto = (clave: string, nombre: string) => ({ clave, nombre, url: "", icono: null, servicio: null });

describe("product screen when its view's process ends", () => {
  let rt: ReturnType<typeof instalarRuntime>;
  beforeEach(async () => {
    await iniciarTraducciones("es");
    vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
    rt = instalarRuntime({
      abrir_producto: () => false,
      ocultar_producto: () => null,
      mover_producto: () => null,
      recargar_producto: () => null,
    });
    useProductos.setState({ lista: [producto("crm", "CRM"), producto("tareas", "Tareas")] });
  });

  const dibujar = (clave: string) => (
    <Enrutador historia={historiaEnMemoria("/p/" + clave)}>
      <VistaProducto clave={clave} />
    </Enrutador>
  );
  const fin = (vista: string, recarga: number | null) =>
    act(() => rt.emitir(FIN_DE_PROCESO, { vista, motivo: "crashed", recarga }));

  it("shows the failure with its retry only when the view is left unloaded, and remembers it per product", async () => {
    const { rerender } = render(dibujar("crm"));
    expect(await screen.findByText("Abriendo CRM…", undefined, TROZO)).toBeTruthy();
    act(() => rt.emitir("producto-listo", "crm"));
    expect(screen.queryByRole("status")).toBeNull();

    // Loaded again by itself, or another view's end: the product keeps showing.
    fin("producto-crm", 0);
    fin("main", null);
    fin("producto-otro", 2000);
    expect(screen.queryByRole("status")).toBeNull();

    fin("producto-crm", null);
    expect(await screen.findByText("CRM se ha cerrado de forma inesperada", undefined, TROZO)).toBeTruthy();
    expect(screen.getByText(/varias veces seguidas/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Reintentar" }));
    expect(rt.de("recargar_producto")).toHaveLength(1);
    expect(screen.getByText("Abriendo CRM…")).toBeTruthy();
    act(() => rt.emitir("producto-listo", "crm"));
    expect(screen.queryByRole("status")).toBeNull();

    // A product left unloaded while hidden shows its failure when the person comes back to it, until it shows.
    fin("producto-tareas", null);
    expect(screen.queryByRole("status")).toBeNull();
    rerender(dibujar("tareas"));
    expect(await screen.findByText("Tareas se ha cerrado de forma inesperada", undefined, TROZO)).toBeTruthy();
    act(() => rt.emitir("producto-listo", "tareas"));
    rerender(dibujar("crm"));
    rerender(dibujar("tareas"));
    expect(await screen.findByText("Abriendo Tareas…", undefined, TROZO)).toBeTruthy();
  }, 30_000);
});
