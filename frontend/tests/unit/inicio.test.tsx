import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { domAnimation, LazyMotion, MotionGlobalConfig } from "motion/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useSesion, type TiendaSesion } from "../../src/estado/sesion";
import { iniciarTraducciones } from "../../src/i18n";
import { textoDeError } from "../../src/inicio/Bienvenida";
import { Escaparate } from "../../src/inicio/Escaparate";
import { FondoAurora } from "../../src/inicio/FondoAurora";
import { cuadrosDeIdaYVuelta, PASO_MS } from "../../src/inicio/movimiento";
import { PuertaDeInicio } from "../../src/inicio/PuertaDeInicio";
import { Enrutador, historiaEnMemoria } from "../../src/marco/enrutador";
import { esperarRespuestas, guion } from "./tiendas";

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
beforeEach(async () => {
  await iniciarTraducciones("es");
  vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
  useSesion.setState(useSesion.getInitialState(), true);
});
afterEach(cleanup);

// The pieces loaded when first drawn may take a while in a busy test run.
const TROZO = { timeout: 10_000 };

const envolver = (el: React.ReactNode) => (
  <Enrutador historia={historiaEnMemoria()}>
    <LazyMotion features={domAnimation}>{el}</LazyMotion>
  </Enrutador>
);
const dibujar = (el: React.ReactNode) => render(envolver(el));

describe("home gate and welcome screen", () => {
  it("draws by state: loader, lock, welcome while signed out or signing in, the home when in", async () => {
    guion({});
    const { rerender } = dibujar(<PuertaDeInicio />);
    expect(screen.getByRole("status", { name: "Cargando" })).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();

    const poner = (s: Partial<TiendaSesion>) => {
      act(() => useSesion.setState(s));
      rerender(envolver(<PuertaDeInicio />));
    };
    poner({ estado: "bloqueada" });
    expect(await screen.findByRole("heading", { name: "Kestrova está bloqueada" }, TROZO)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Desbloquear" })).toBeTruthy();

    poner({ estado: "entrando" });
    const esperando = screen.getByRole("button", { name: "Esperando al navegador…" }) as HTMLButtonElement;
    expect(esperando.disabled).toBe(true);
    expect(screen.getByRole("button", { name: "Cancelar" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Entrar con otra cuenta" })).toBeNull();

    poner({ estado: "fuera", error: "reentrada", detalle: null });
    expect(screen.getByRole("button", { name: "Entrar con Kestrova" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Entrar con otra cuenta" })).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("No hemos podido abrir . Vuelve a entrar.");
    expect((screen.getByAltText("Kestrova") as HTMLImageElement).getAttribute("src")).toBe("/marca/logo-kestrova.png");
    act(() => document.documentElement.classList.add("dark"));
    await waitFor(() =>
      expect(screen.getByAltText("Kestrova").getAttribute("src")).toBe("/marca/logo-kestrova-white.png"),
    );
    document.documentElement.classList.remove("dark");

    poner({ estado: "dentro", persona: { email: "ana@ejemplo.es", nombre: "Ana" } });
    expect((await screen.findByRole("heading", { level: 1, name: /, Ana$/ }, TROZO)).textContent).toMatch(/, Ana$/);
  }, 20_000); // draws the whole signed-in home in jsdom

  it.each([
    ["unauthorized", null, "No se pudo entrar con esa cuenta. Inténtalo de nuevo."],
    ["panel", null, "Kestrova no responde bien ahora mismo. Inténtalo en un rato."],
    ["caducada", null, "Tu sesión ha caducado. Vuelve a entrar y seguirás donde estabas."],
    ["reentrada", "Tareas", "No hemos podido abrir Tareas. Vuelve a entrar."],
    ["sin_verificacion", null, "Algo ha fallado al entrar. Inténtalo de nuevo."],
    ["vuelta.titulo", null, "Algo ha fallado al entrar. Inténtalo de nuevo."],
    ["", null, "Algo ha fallado al entrar. Inténtalo de nuevo."],
  ])("the error %j reads its text", (error, detalle, texto) => {
    expect(textoDeError(error, detalle)).toBe(texto);
  });
});

describe("showcase", () => {
  it("shows 12 solutions and the pill for the rest; a chip clicked again closes its panel", async () => {
    guion({});
    dibujar(<Escaparate />);
    const crm = screen.getByRole("button", { name: "CRM" });
    fireEvent.click(crm);
    const panel = await screen.findByRole("region", { name: "CRM" }, TROZO);
    expect(panel.textContent).toContain("Taller mecánico");
    expect(panel.textContent).toContain("+34 soluciones más");
    expect(panel.textContent).not.toContain("Consultoría");
    expect(crm.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(crm);
    await waitFor(() => expect(screen.queryByRole("region", { name: "CRM" })).toBeNull());
  });

  it("takes the sanitised answer: catalogue names first, then the panel's, then the id", async () => {
    guion({
      soluciones_publicas: [
        { id: "taller", nombre: "Otro nombre" },
        { id: "nuevo_sector", nombre: " Nuevo sector " },
        { id: "sin_nombre" },
      ],
    });
    dibujar(<Escaparate />);
    await act(esperarRespuestas);
    fireEvent.click(screen.getByRole("button", { name: "CRM" }));
    const panel = await screen.findByRole("region", { name: "CRM" }, TROZO);
    expect([...panel.querySelectorAll("li")].map((li) => li.textContent).slice(-3)).toEqual([
      "Taller mecánico",
      "Nuevo sector",
      "sin_nombre",
    ]);
    expect(panel.textContent).not.toContain("más");
  });

  it("a tag fills the polite line; Escape, or a press outside, goes back to the help text", async () => {
    guion({});
    dibujar(
      <div>
        <button type="button">fuera</button>
        <Escaparate />
      </div>,
    );
    const linea = () => document.querySelector("[aria-live=polite]")!.textContent;
    const nube = screen.getByRole("list", { name: "Todo lo que puedes hacer" });
    const contactos = [...nube.querySelectorAll("button")].find((b) => b.textContent === "Contactos")!;
    fireEvent.click(contactos);
    expect(linea()).toBe("Contactos · Personas y empresas con todo su historial.");
    expect(await screen.findByRole("region", { name: "CRM" }, TROZO)).toBeTruthy();
    fireEvent.click(contactos);
    expect(contactos.getAttribute("aria-pressed")).toBe("true");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(linea()).toBe("Toca un producto o una etiqueta para ver qué hace.");
    fireEvent.click(contactos);
    fireEvent.pointerDown(contactos);
    expect(linea()).toContain("Contactos");
    fireEvent.pointerDown(screen.getByRole("button", { name: "fuera" }));
    expect(linea()).toBe("Toca un producto o una etiqueta para ver qué hace.");
  });
});

describe("endless floats", () => {
  it("the grid's keyframes go out and back with ease-in-out, each held to the next step", () => {
    const cuadros = cuadrosDeIdaYVuelta(6 * PASO_MS, (cuanto) => ({ transform: String(cuanto) }));
    expect(cuadros.map((c) => c.offset)).toEqual([0, 1, 2, 3, 4, 5, 6].map((k) => k / 6));
    expect(cuadros.every((c) => c.easing === "step-end")).toBe(true);
    const cuanto = cuadros.map((c) => Number(c.transform));
    expect(cuanto[0]).toBe(0);
    expect(cuanto[3]).toBeCloseTo(1, 6);
    expect(cuanto[6]).toBeCloseTo(0, 6);
    expect(cuanto[1]).toBeCloseTo(cuanto[5], 6);
    // ease-in-out: slow at the ends, fast in the middle
    expect(cuanto[1]).toBeLessThan(1 / 3);
    expect(cuanto[2]).toBeGreaterThan(2 / 3);
  });

  it.each([
    [
      "the background's three blobs",
      () => <FondoAurora />,
      [
        [20_000, "normal", 0],
        [26_000, "reverse", 0],
        [30_000, "normal", 0],
      ],
    ],
    [
      "the cloud's first tags",
      () => <Escaparate />,
      [
        [5_000, "normal", 1_000],
        [6_000, "normal", 1_000],
        [7_000, "normal", 1_000],
        [8_000, "normal", 1_000],
        [5_000, "normal", 2_000],
      ],
    ],
  ] as const)("%s float on the grid and pause while the document is hidden", (_, elemento, esperadas) => {
    const animaciones: {
      pause: ReturnType<typeof vi.fn>;
      play: ReturnType<typeof vi.fn>;
      opciones: KeyframeAnimationOptions;
    }[] = [];
    HTMLElement.prototype.animate = function (_k: unknown, opciones: KeyframeAnimationOptions) {
      const a = { pause: vi.fn(), play: vi.fn(), cancel: vi.fn(), opciones };
      animaciones.push(a);
      return a as unknown as Animation;
    } as typeof HTMLElement.prototype.animate;
    let visibilidad: DocumentVisibilityState = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibilidad);
    try {
      dibujar(elemento());
      const vistas = animaciones.map((a) => [
        a.opciones.duration,
        a.opciones.direction ?? "normal",
        a.opciones.delay ?? 0,
      ]);
      expect(vistas.slice(0, esperadas.length)).toEqual(esperadas);
      expect(animaciones.every((a) => a.opciones.iterations === Infinity)).toBe(true);
      act(() => {
        visibilidad = "hidden";
        document.dispatchEvent(new Event("visibilitychange"));
      });
      expect(animaciones.every((a) => a.pause.mock.calls.length === 1)).toBe(true);
    } finally {
      delete (HTMLElement.prototype as { animate?: unknown }).animate;
    }
  });

  it("the background is hidden from assistive technology", () => {
    const { container } = dibujar(<FondoAurora />);
    expect(container.firstElementChild!.getAttribute("aria-hidden")).toBe("true");
  });
});
