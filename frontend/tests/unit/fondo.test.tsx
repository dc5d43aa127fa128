import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { crearControlDeFondo } from "../../src/tema/fondo";
import { instalarRuntime } from "./runtimeFalso";

const raiz = document.documentElement;

function fondoDe(kind: () => unknown, fijar: (args: Record<string, unknown>) => unknown = () => null) {
  const rt = instalarRuntime({ window_backdrop_kind: kind, window_set_backdrop: fijar });
  return { rt, control: crearControlDeFondo() };
}

const llamadasFijar = (rt: ReturnType<typeof instalarRuntime>) => rt.de("window_set_backdrop").map((l) => l.args);

beforeEach(() => {
  raiz.removeAttribute("data-vibrancy");
  raiz.className = "";
});

describe("backdrop control", () => {
  it("asks the kind once, applies updates in order and skips the state last applied", async () => {
    const { rt, control } = fondoDe(() => "vibrancy");
    void control.actualizar(false);
    void control.actualizar(true);
    await control.actualizar(true);
    await control.actualizar(false);
    expect(rt.de("window_backdrop_kind")).toHaveLength(1);
    expect(llamadasFijar(rt)).toEqual([
      { enabled: true, dark: false },
      { enabled: true, dark: true },
      { enabled: true, dark: false },
    ]);
    expect(raiz.getAttribute("data-vibrancy")).toBe("on");
  });

  it("with the kind none (or a failed kind query) never sets data-vibrancy and turns the backdrop off once", async () => {
    for (const kind of [() => "none", () => Promise.reject({ kind: "interno", message: "x" })]) {
      const { rt, control } = fondoDe(kind);
      await control.actualizar(false);
      await control.actualizar(true);
      expect(llamadasFijar(rt)).toEqual([{ enabled: false, dark: false }]);
      expect(raiz.hasAttribute("data-vibrancy")).toBe(false);
    }
  });

  it("drops data-vibrancy after a failure and tries the same state again at the next update", async () => {
    let falla = true;
    const { rt, control } = fondoDe(
      () => "vibrancy",
      () => (falla ? Promise.reject("backdrop not available") : null),
    );
    await control.actualizar(true);
    expect(raiz.hasAttribute("data-vibrancy")).toBe(false);
    falla = false;
    await control.actualizar(true);
    expect(raiz.getAttribute("data-vibrancy")).toBe("on");
    await control.actualizar(true);
    expect(llamadasFijar(rt)).toHaveLength(2);
  });

  it("an update waits for the one before it, even when that one is slow", async () => {
    const orden: boolean[] = [];
    let soltar: () => void = () => {};
    const { control } = fondoDe(
      () => "vibrancy",
      (args) => {
        orden.push(args.dark as boolean);
        return orden.length === 1 ? new Promise<null>((r) => (soltar = () => r(null))) : null;
      },
    );
    const primera = control.actualizar(true);
    const segunda = control.actualizar(false);
    await new Promise((r) => setTimeout(r, 0));
    expect(orden).toEqual([true]);
    soltar();
    await primera;
    await segunda;
    expect(orden).toEqual([true, false]);
  });
});

describe("theme controller", () => {
  it("follows the system when the theme is sistema, and sets the window's appearance from the theme", async () => {
    let oscuro = false;
    const avisos = new Set<() => void>();
    vi.stubGlobal("matchMedia", (q: string) => ({
      media: q,
      get matches() {
        return oscuro;
      },
      addEventListener: (_: string, fn: () => void) => avisos.add(fn),
      removeEventListener: (_: string, fn: () => void) => avisos.delete(fn),
    }));
    const rt = instalarRuntime({
      window_backdrop_kind: () => "vibrancy",
      window_set_backdrop: () => null,
      "plugin:ventana|tema": () => Promise.reject("not allowed"),
    });
    vi.resetModules();
    const { ControlTema } = await import("../../src/tema/ControlTema");
    const { useAjustes } = await import("../../src/ajustes/useAjustes");
    const esperar = () => act(async () => new Promise((r) => setTimeout(r, 0)));

    render(<ControlTema>contenido</ControlTema>);
    await esperar();
    expect(raiz.classList.contains("light")).toBe(true);
    expect(raiz.classList.contains("dark")).toBe(false);

    oscuro = true;
    await act(async () => avisos.forEach((fn) => fn()));
    await esperar();
    expect(raiz.classList.contains("dark")).toBe(true);
    expect(raiz.classList.contains("light")).toBe(false);
    expect(rt.de("window_backdrop_kind")).toHaveLength(1);
    expect(llamadasFijar(rt)).toEqual([
      { enabled: true, dark: false },
      { enabled: true, dark: true },
    ]);

    await act(async () => useAjustes.setState({ tema: "claro" }));
    await esperar();
    expect(raiz.classList.contains("light")).toBe(true);
    expect(rt.de("plugin:ventana|tema").map((l) => l.args.tema)).toEqual([null, "light"]);
  });
});
