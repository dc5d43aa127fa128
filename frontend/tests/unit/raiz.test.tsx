import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const cargadas = vi.hoisted(() => [] as string[]);

vi.mock("../../src/app/RaizApp", () => {
  cargadas.push("app");
  return { default: () => <p>raiz de la app</p>, piezasDelPrimerDibujo: () => Promise.resolve() };
});
vi.mock("../../src/calculadora/RaizCalculadora", () => {
  cargadas.push("calculadora");
  return { default: () => <p>raiz de la calculadora</p> };
});

import { Arranque, esCalculadora } from "../../src/app/Arranque";

afterEach(cleanup);
beforeEach(() => {
  vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
});

describe("root by the page query", () => {
  it.each([
    ["?utilidad=calculadora", true],
    ["?x=1&utilidad=calculadora", true],
    ["?utilidad=Calculadora", false],
    ["?utilidad=", false],
    ["", false],
  ])("%j is the calculator: %s", (busqueda, calculadora) => {
    expect(esCalculadora(busqueda)).toBe(calculadora);
  });

  it("the calculator page draws only the calculator root and never loads the application root", async () => {
    const a = render(<Arranque calculadora />);
    expect(await screen.findByText("raiz de la calculadora")).toBeTruthy();
    expect(cargadas).toEqual(["calculadora"]);
    a.unmount();

    render(<Arranque calculadora={false} />);
    expect(await screen.findByText("raiz de la app")).toBeTruthy();
    expect(cargadas).toEqual(["calculadora", "app"]);
  });

  it.each([false, true])("a root fetched ahead is drawn in the first frame (calculator: %s)", async (calculadora) => {
    vi.resetModules();
    const { Arranque, adelantarPiezas } = await import("../../src/app/Arranque");
    await adelantarPiezas(calculadora);
    render(<Arranque calculadora={calculadora} />);
    expect(screen.getByText(calculadora ? "raiz de la calculadora" : "raiz de la app")).toBeTruthy();
  });
});
