import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { crearAjustes, type Ajustes } from "../../src/ajustes/useAjustes";
import { instalarRuntime } from "./runtimeFalso";

const EN_DISCO: Ajustes = {
  tema: "claro",
  zoomUi: 1.1,
  zoomProductos: 0.9,
  recientes: ["crm", "tareas"],
  portapapeles: [{ id: "a", texto: "hola", etiqueta: null, fijado: true }],
};

// The native side answers a save with the record as written.
const guardarEco = (args: Record<string, unknown>) => args.ajustes;

async function cargado(manejadores: Parameters<typeof instalarRuntime>[0]) {
  const rt = instalarRuntime(manejadores);
  const store = crearAjustes();
  await store.getState().cargar();
  return { rt, store };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("useAjustes", () => {
  it("loads the record, or keeps the defaults when the read fails", async () => {
    const { store } = await cargado({ ajustes_leer: () => EN_DISCO });
    expect(store.getState()).toMatchObject({ ...EN_DISCO, cargado: true });

    const fallido = await cargado({ ajustes_leer: () => Promise.reject({ kind: "interno", message: "x" }) });
    expect(fallido.store.getState()).toMatchObject({ tema: "sistema", zoomUi: 1, recientes: [], cargado: true });
  });

  it("saves once, 300 ms after the last of three changes, with all three values, and merges the answer", async () => {
    const { rt, store } = await cargado({
      ajustes_leer: () => EN_DISCO,
      ajustes_guardar: (args) => ({ ...(args.ajustes as Ajustes), zoomUi: 1.25 }),
    });
    store.getState().cambiar({ tema: "oscuro" });
    await vi.advanceTimersByTimeAsync(100);
    store.getState().cambiar({ zoomUi: 2 });
    await vi.advanceTimersByTimeAsync(100);
    store.getState().cambiar({ zoomProductos: null });
    expect(store.getState().tema).toBe("oscuro");
    await vi.advanceTimersByTimeAsync(299);
    expect(rt.de("ajustes_guardar")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(rt.de("ajustes_guardar")).toEqual([
      { nombre: "ajustes_guardar", args: { ajustes: { ...EN_DISCO, tema: "oscuro", zoomUi: 2, zoomProductos: null } } },
    ]);
    await vi.runAllTimersAsync();
    expect(store.getState().zoomUi).toBe(1.25);
    expect(rt.de("ajustes_guardar")).toHaveLength(1);
  });

  it("keeps the chosen values when a save fails, and the next change saves again", async () => {
    let falla = true;
    const { rt, store } = await cargado({
      ajustes_leer: () => EN_DISCO,
      ajustes_guardar: (args) => (falla ? Promise.reject({ kind: "interno", message: "disco" }) : args.ajustes),
    });
    store.getState().cambiar({ tema: "oscuro" });
    await vi.runAllTimersAsync();
    expect(store.getState().tema).toBe("oscuro");
    falla = false;
    store.getState().cambiar({ zoomUi: 0.8 });
    await vi.runAllTimersAsync();
    expect(rt.de("ajustes_guardar").map((l) => (l.args.ajustes as Ajustes).tema)).toEqual(["oscuro", "oscuro"]);
  });

  it("marcarReciente: a key already first saves nothing; a seventh key drops the oldest", async () => {
    const { rt, store } = await cargado({ ajustes_leer: () => EN_DISCO, ajustes_guardar: guardarEco });
    store.getState().marcarReciente("crm");
    await vi.runAllTimersAsync();
    expect(rt.de("ajustes_guardar")).toHaveLength(0);

    store.getState().marcarReciente("tareas");
    expect(store.getState().recientes).toEqual(["tareas", "crm"]);
    for (const clave of ["a", "b", "c", "d", "e"]) store.getState().marcarReciente(clave);
    expect(store.getState().recientes).toEqual(["e", "d", "c", "b", "a", "tareas"]);
    await vi.runAllTimersAsync();
    expect(rt.de("ajustes_guardar")).toHaveLength(1);
  });

  it("holds a change made before the first load until the load answers, without writing defaults", async () => {
    let responder: (a: Ajustes) => void = () => {};
    const rt = instalarRuntime({
      ajustes_leer: () => new Promise<Ajustes>((r) => (responder = r)),
      ajustes_guardar: guardarEco,
    });
    const store = crearAjustes();
    const carga = store.getState().cargar();
    store.getState().cambiar({ tema: "oscuro" });
    store.getState().marcarReciente("facturacion");
    expect(store.getState().tema).toBe("oscuro");
    await vi.advanceTimersByTimeAsync(1000);
    expect(rt.de("ajustes_guardar")).toHaveLength(0);

    responder(EN_DISCO);
    await carga;
    await vi.runAllTimersAsync();
    expect(rt.de("ajustes_guardar")).toHaveLength(1);
    expect(rt.de("ajustes_guardar")[0].args.ajustes).toEqual({
      ...EN_DISCO,
      tema: "oscuro",
      recientes: ["facturacion", "crm", "tareas"],
    });
    expect(store.getState().portapapeles).toEqual(EN_DISCO.portapapeles);
  });

  it("does not let a save's late answer undo a newer change", async () => {
    const respuestas: Array<() => void> = [];
    const { rt, store } = await cargado({
      ajustes_leer: () => EN_DISCO,
      ajustes_guardar: (args) => new Promise((r) => respuestas.push(() => r(args.ajustes))),
    });
    store.getState().cambiar({ tema: "oscuro" });
    await vi.advanceTimersByTimeAsync(300);
    store.getState().cambiar({ zoomUi: 1.5 });
    respuestas[0]();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().zoomUi).toBe(1.5);
    await vi.advanceTimersByTimeAsync(300);
    expect((rt.de("ajustes_guardar")[1].args.ajustes as Ajustes).zoomUi).toBe(1.5);
  });

  it("fijarZoomEfectivo sets the field without saving", async () => {
    const { rt, store } = await cargado({ ajustes_leer: () => EN_DISCO });
    store.getState().fijarZoomEfectivo(0.8);
    await vi.runAllTimersAsync();
    expect(store.getState().zoomEfectivo).toBe(0.8);
    expect(rt.de("ajustes_guardar")).toHaveLength(0);
  });
});
