import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAjustes } from "../../src/ajustes/useAjustes";
import { ControlZoom } from "../../src/espacio/ControlZoom";
import {
  filtrar,
  modoDeNavegacion,
  PASOS_PRODUCTOS,
  PASOS_UI,
  pasoSiguiente,
  teclaDeOrden,
  textoDeZoom,
  zoomAutomatico,
} from "../../src/espacio/reglas";
import { useZoomDeVista } from "../../src/espacio/zoomDeVista";
import { Enrutador, historiaEnMemoria } from "../../src/marco/enrutador";
import { medirZona } from "../../src/producto/zona";
import { guion } from "./tiendas";

describe("zoom rules", () => {
  it.each([
    [1280, 1, 1],
    [1024, 1, 0.8],
    [1100, 1, 0.85],
    [1248, 1, 1], // 0.975 rounds up to 1
    [800, 1, 0.67], // 0.625 becomes 0.65, raised to the bound
    [1000, 1.25, 1],
    [928, 1, 0.75], // 0.725: a half, rounded up, not 0.7
    [1056, 1, 0.85], // 0.825: a half, rounded up, not 0.8
    [896, 1, 0.7],
    [1152, 1, 0.9],
    [960, 1, 0.75],
    [768, 1.25, 0.75],
    [1000, 0, 0.8], // an interface zoom that is not above 0 counts as 1
    [1000, Number.NaN, 0.8],
    [4000, 1, 1],
    [0, 1, 1],
    [-5, 1, 1],
    [Number.NaN, 1, 1],
    [Number.POSITIVE_INFINITY, 1, 1],
  ])("automatic zoom of width %d at interface zoom %d is %d", (ancho, zoomUi, esperado) => {
    expect(zoomAutomatico(ancho, zoomUi)).toBe(esperado);
  });

  it("every automatic value is an exact step of 0.05 or the lower bound", () => {
    for (let ancho = 1; ancho <= 1400; ancho++) {
      const z = zoomAutomatico(ancho, 1);
      const centesimas = Math.round(z * 100);
      expect(z === 0.67 || (centesimas % 5 === 0 && z === centesimas / 100)).toBe(true);
      expect(z).toBeGreaterThanOrEqual(0.67);
      expect(z).toBeLessThanOrEqual(1);
    }
  });

  it.each([
    [PASOS_PRODUCTOS, 0.67, false, 0.5],
    [PASOS_PRODUCTOS, 0.5, false, 0.5],
    [PASOS_PRODUCTOS, 2, true, 2],
    [PASOS_PRODUCTOS, 0.95, true, 1],
    [PASOS_PRODUCTOS, 0.95, false, 0.9],
    [PASOS_PRODUCTOS, 0.67, true, 0.75],
    [PASOS_PRODUCTOS, 0.3, false, 0.5],
    [PASOS_PRODUCTOS, 0.9 + 1e-12, true, 1], // a value a hair off a step counts as that step
    [PASOS_UI, 1.5, true, 1.5],
    [PASOS_UI, 1, true, 1.1],
    [PASOS_UI, 1, false, 0.9],
    [PASOS_UI, 0.7, false, 0.7],
  ])("from a step list, %j, %d %s gives %d", (pasos, valor, arriba, esperado) => {
    expect(pasoSiguiente(pasos, valor, arriba)).toBe(esperado);
  });

  it("writes the percentage with a space", () => {
    expect([0.67, 1, 1.25, 0.855].map(textoDeZoom)).toEqual(["67 %", "100 %", "125 %", "86 %"]);
  });
});

describe("frame rules", () => {
  it.each([
    [500, 400, "iconos"],
    [400, 400, "texto"],
    [300, 400, "texto"],
    [0, 400, "texto"],
    [500, 0, "texto"],
  ] as const)("a row of %d px in an area of %d px shows %s", (natural, interior, modo) => {
    expect(modoDeNavegacion(natural, interior)).toBe(modo);
  });

  it("filters palette items by their text, query trimmed and in any case", () => {
    const items = ["Inicio", "Abrir calculadora rápida", "Abrir portapapeles", "CRM"].map((texto) => ({ texto }));
    expect(filtrar(items, "  CAL ").map((i) => i.texto)).toEqual(["Abrir calculadora rápida"]);
    expect(filtrar(items, "abrir").length).toBe(2);
    expect(filtrar(items, "   ").length).toBe(4);
    expect(filtrar(items, "xyz")).toEqual([]);
  });

  it("names the command key by the platform", () => {
    expect(teclaDeOrden("MacIntel")).toBe("⌘");
    expect(teclaDeOrden("Linux x86_64")).toBe("Ctrl");
    expect(teclaDeOrden("")).toBe("Ctrl");
  });
});

describe("product area", () => {
  const hueco = (x: number, y: number, w: number, h: number) =>
    ({ getBoundingClientRect: () => ({ left: x, top: y, width: w, height: h }) }) as unknown as Element;

  it("is the rectangle in physical pixels: times the pixel ratio and the main view's own zoom, unrounded", () => {
    vi.stubGlobal("devicePixelRatio", 2);
    expect(medirZona(hueco(0, 44, 1180, 716), 1)).toEqual({ x: 0, y: 88, ancho: 2360, alto: 1432 });
    expect(medirZona(hueco(0.5, 44.25, 100.3, 10), 1)).toEqual({ x: 1, y: 88.5, ancho: 200.6, alto: 20 });
    // at interface zoom 1.25 a 1000 px wide window is 800 CSS px wide and the ratio stays 1
    vi.stubGlobal("devicePixelRatio", 1);
    expect(medirZona(hueco(0, 35.2, 800, 572.8), 1.25)).toEqual({ x: 0, y: 44, ancho: 1000, alto: 716 });
    vi.stubGlobal("devicePixelRatio", 0);
    expect(medirZona(hueco(1, 2, 3, 4), 1)).toEqual({ x: 1, y: 2, ancho: 3, alto: 4 });
  });
});

describe("zoom controller", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useAjustes.setState(useAjustes.getInitialState(), true);
    useZoomDeVista.setState({ factor: 1 });
    vi.stubGlobal("innerWidth", 1024);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  function montar(ruta = "/") {
    const rt = guion({ "plugin:vista|zoom": null, zoom_producto: null, ajustes_guardar: (a: unknown) => a });
    render(
      <Enrutador historia={historiaEnMemoria(ruta)}>
        <ControlZoom />
      </Enrutador>,
    );
    return rt;
  }
  const zooms = (rt: ReturnType<typeof guion>) => rt.de("zoom_producto").map((l) => l.args.zoom);
  const redimensionar = (ancho: number) => {
    vi.stubGlobal("innerWidth", ancho);
    window.dispatchEvent(new Event("resize"));
  };

  it("sets the main view's zoom and sends the automatic product zoom; a resize burst sends once, 120 ms after the last", async () => {
    const rt = montar();
    await act(async () => {});
    expect(rt.de("plugin:vista|zoom").map((l) => l.args.factor)).toEqual([1]);
    expect(zooms(rt)).toEqual([0.8]);
    expect(useAjustes.getState().zoomEfectivo).toBe(0.8);
    for (let i = 0; i < 10; i++) {
      redimensionar(1100 + i * 10);
      act(() => vi.advanceTimersByTime(50));
    }
    expect(zooms(rt)).toEqual([0.8]);
    act(() => vi.advanceTimersByTime(69));
    expect(zooms(rt)).toEqual([0.8]);
    act(() => vi.advanceTimersByTime(1));
    expect(zooms(rt)).toEqual([0.8, 0.95]); // the last width, 1190
  });

  it("with a fixed product zoom resizes do nothing; back to automatic, a burst sends one", async () => {
    useAjustes.setState({ zoomProductos: 0.9 });
    const rt = montar();
    await act(async () => {});
    expect(zooms(rt)).toEqual([0.9]);
    redimensionar(1280);
    act(() => vi.advanceTimersByTime(1000));
    expect(vi.getTimerCount()).toBe(0);
    expect(zooms(rt)).toEqual([0.9]);
    act(() => useAjustes.getState().cambiar({ zoomProductos: null }));
    expect(zooms(rt)).toEqual([0.9, 1]);
    redimensionar(1024);
    redimensionar(928);
    act(() => vi.advanceTimersByTime(120));
    expect(zooms(rt)).toEqual([0.9, 1, 0.75]);
  });

  it.each([
    ["/p/crm", { zoomEfectivo: 0.67 }, ["-", "-"], { zoomProductos: 0.5 }],
    ["/p/crm", { zoomEfectivo: 0.67 }, ["+"], { zoomProductos: 0.75 }],
    ["/p/crm", { zoomProductos: 2, zoomEfectivo: 2 }, ["="], { zoomProductos: 2 }],
    ["/p/crm", { zoomProductos: 0.9, zoomEfectivo: 0.9 }, ["0"], { zoomProductos: null }],
    ["/", { zoomUi: 1.25 }, ["0"], { zoomUi: 1 }],
    ["/", { zoomUi: 1.5 }, ["="], { zoomUi: 1.5 }],
    ["/", { zoomUi: 1 }, ["_"], { zoomUi: 0.9 }],
    ["/", { zoomUi: 1, zoomProductos: 0.8 }, ["+"], { zoomUi: 1.1, zoomProductos: 0.8 }],
  ])("on %s from %j the keys %j give %j", async (ruta, inicial, teclas, esperado) => {
    useAjustes.setState(inicial);
    montar(ruta);
    await act(async () => {});
    // the controller's own start-up computes the automatic zoom; the keys start from the given value
    if ("zoomEfectivo" in inicial) act(() => useAjustes.setState({ zoomEfectivo: inicial.zoomEfectivo }));
    for (const key of teclas) {
      const e = new KeyboardEvent("keydown", { key, ctrlKey: true, cancelable: true });
      act(() => void window.dispatchEvent(e));
      expect(e.defaultPrevented).toBe(true);
    }
    expect(useAjustes.getState()).toMatchObject(esperado);
  });

  it("leaves keys with Alt, or without the command key, to the browser", async () => {
    montar("/");
    await act(async () => {});
    for (const init of [{ key: "=", ctrlKey: true, altKey: true }, { key: "=" }]) {
      const e = new KeyboardEvent("keydown", { ...init, cancelable: true });
      window.dispatchEvent(e);
      expect(e.defaultPrevented).toBe(false);
    }
    expect(useAjustes.getState().zoomUi).toBe(1);
  });
});
