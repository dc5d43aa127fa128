// The built page in Debian's chromium, against a fake page-side runtime.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { AJUSTES, guionBase, llamadas, navegador, variable } from "./apoyo.mjs";
import { scriptDeRuntime } from "./runtimeFalso.mjs";

let nav;
const abrir = (...a) => nav.abrir(...a);

before(async () => {
  nav = await navegador();
});

after(async () => {
  await nav?.cerrar();
});

describe("built page", () => {
  it("boots: desktop class, language, settings read, backdrop and window appearance asked", async () => {
    const { pagina } = await abrir(guionBase());
    await pagina.waitForFunction(() => window.__llamadas.some((l) => l.nombre === "window_set_backdrop"));
    assert.equal(await pagina.title(), "Kestrova");
    assert.equal(await pagina.getAttribute("html", "lang"), "es");
    assert.match((await pagina.getAttribute("html", "class")) ?? "", /\bdesktop\b/);
    assert.equal((await llamadas(pagina, "ajustes_leer")).length, 1);
    assert.equal((await llamadas(pagina, "window_backdrop_kind")).length, 1);
    assert.deepEqual(await llamadas(pagina, "plugin:ventana|tema"), [{ tema: null }]);
    // the backdrop failed: no translucent variables
    assert.equal(await pagina.getAttribute("html", "data-vibrancy"), null);
    assert.equal(await variable(pagina, "--canvas"), "#fafafa");
    await pagina.locator("#root main").waitFor();
    await pagina.close();
  });

  it("follows the theme: the saved dark theme, the system's preference and the backdrop", async () => {
    const oscuro = await abrir(
      guionBase({ ajustes_leer: { ok: { ...AJUSTES, tema: "oscuro" } }, window_set_backdrop: { ok: null } }),
    );
    await oscuro.pagina.waitForFunction(() => document.documentElement.classList.contains("dark"));
    assert.equal(await oscuro.pagina.getAttribute("html", "data-vibrancy"), "on");
    assert.equal(await variable(oscuro.pagina, "--canvas"), "transparent");
    assert.equal(await variable(oscuro.pagina, "--card"), "#1e2025");
    await oscuro.pagina.waitForFunction(() =>
      window.__llamadas.some((l) => l.nombre === "plugin:ventana|tema" && l.args.tema === "dark"),
    );
    assert.deepEqual((await llamadas(oscuro.pagina, "window_set_backdrop")).at(-1), { enabled: true, dark: true });
    await oscuro.pagina.close();

    const sistema = await abrir(
      guionBase({ window_backdrop_kind: { ok: "none" }, window_set_backdrop: { ok: null } }),
      {
        oscuro: true,
      },
    );
    await sistema.pagina.waitForFunction(() => document.documentElement.classList.contains("dark"));
    assert.equal(await variable(sistema.pagina, "--canvas"), "#121214");
    await sistema.pagina.emulateMedia({ colorScheme: "light" });
    await sistema.pagina.waitForFunction(() => document.documentElement.classList.contains("light"));
    assert.equal(await variable(sistema.pagina, "--canvas"), "#fafafa");
    assert.deepEqual(await llamadas(sistema.pagina, "window_set_backdrop"), [{ enabled: false, dark: true }]);
    await sistema.pagina.close();
  });

  it("shows the error screen when a screen throws, and its button reloads the page", async () => {
    const { pagina, consola } = await abrir(guionBase(), {
      antes: (p) =>
        p.route(/\/assets\/RaizApp-[^/]+\.js$/, (r) =>
          r.fulfill({
            contentType: "text/javascript",
            body: "export default function RaizApp() { throw new Error('pantalla rota'); }",
          }),
        ),
    });
    await pagina.getByRole("heading", { name: "Algo ha fallado" }).waitFor();
    assert.ok(await pagina.getByText("La aplicación ha tenido un problema.", { exact: false }).isVisible());
    assert.ok(
      consola.some((t) => t.startsWith("La interfaz falló:")),
      consola.join("\n"),
    );
    await pagina.unrouteAll();
    await pagina.getByRole("button", { name: "Reiniciar" }).click();
    await pagina.locator("#root main").waitFor();
    assert.equal(await pagina.getByRole("heading", { name: "Algo ha fallado" }).count(), 0);
    await pagina.close();
  });

  it("loads only the entry script and the style sheet at start; the roots come as their own pieces", async () => {
    const { pagina, scripts } = await abrir(guionBase());
    await pagina.locator("#root main").waitFor();
    await pagina.waitForLoadState("networkidle");
    const html = await (await fetch(nav.url + "/")).text();
    const enDocumento = [...html.matchAll(/<(script|link)\b[^>]*>/g)].map((m) => m[0]);
    assert.equal(enDocumento.filter((t) => t.startsWith("<script")).length, 1);
    assert.equal(enDocumento.filter((t) => /rel="stylesheet"/.test(t)).length, 1);
    assert.equal(enDocumento.filter((t) => /modulepreload/.test(t)).length, 0);
    assert.match(scripts[0], /^\/assets\/index-[^/]+\.js$/);
    assert.ok(scripts.some((s) => /\/RaizApp-/.test(s)));
    for (const pieza of ["RaizCalculadora", "DialogoAjustes", "DialogoDocumentos"]) {
      assert.ok(!scripts.some((s) => s.includes(`/${pieza}-`)), `${pieza} loaded at start`);
    }
    await pagina.close();

    const calc = await abrir(guionBase(), { ruta: "/?utilidad=calculadora" });
    await calc.pagina.locator("#root section").waitFor();
    await calc.pagina.waitForLoadState("networkidle");
    // Its own root and the small shared pieces it needs (icons), never the main window's pieces.
    const piezas = calc.scripts.map((s) => s.replace(/-[^/]+\.js$/, ""));
    assert.deepEqual(piezas.slice(0, 2), ["/assets/index", "/assets/RaizCalculadora"]);
    for (const pieza of ["RaizApp", "rasgos", "PanelPortapapeles", "DialogoAjustes", "DialogoDocumentos"]) {
      assert.ok(!piezas.includes(`/assets/${pieza}`), `${pieza} loaded by the calculator`);
    }
    await calc.pagina.close();
  });

  it("under reduced motion a spinner stands still instead of spinning at random angles", async () => {
    const { pagina } = await abrir(guionBase({ sesion_actual: { espera: true } }), { movimiento: "reduce" });
    const giros = await pagina.locator("[role=status] svg.animate-spin").evaluate(async (el) => {
      const vistos = [];
      for (let i = 0; i < 8; i++) {
        vistos.push(getComputedStyle(el).transform);
        await new Promise((r) => requestAnimationFrame(r));
      }
      return vistos;
    });
    assert.deepEqual(new Set(giros), new Set(["none"]), giros.join(" | "));
    await pagina.close();
  });

  it("answers a client route with the page, in English for an English browser", async () => {
    const pagina = await nav.contexto.newPage();
    await pagina.addInitScript(scriptDeRuntime(guionBase()));
    await pagina.addInitScript(() => Object.defineProperty(navigator, "language", { get: () => "en-GB" }));
    await pagina.goto(nav.url + "/p/crm");
    await pagina.locator("#root main").waitFor();
    assert.equal(await pagina.getAttribute("html", "lang"), "en");
    await pagina.close();
  });
});
