// Shared by the page suites: the built page served as the application's scheme does, in Debian's
// chromium, against the scripted page-side runtime.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { scriptDeRuntime } from "./runtimeFalso.mjs";
import { servir } from "./servidor.mjs";

export const DIST = resolve(import.meta.dirname, "../../../dist");
const BANDERAS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export const AJUSTES = { tema: "sistema", zoomUi: 1, zoomProductos: null, recientes: [], portapapeles: [] };

export function guionBase(cambios = {}) {
  return {
    ajustes_leer: { ok: AJUSTES },
    ajustes_guardar: { ok: AJUSTES },
    window_backdrop_kind: { ok: "vibrancy" },
    window_set_backdrop: { error: "the window backdrop is not available on this platform" },
    "plugin:ventana|tema": { ok: null },
    "plugin:app|version": { ok: "43.0.0" },
    "plugin:so|plataforma": { ok: "linux" },
    ...cambios,
  };
}

// Starts the server and the browser; answers `abrir` and `cerrar`.
export async function navegador() {
  const servidor = await servir(DIST);
  const carpeta = await mkdtemp(join(tmpdir(), "kestrova-pw-"));
  const contexto = await chromium.launchPersistentContext(carpeta, {
    executablePath: "/usr/bin/chromium",
    args: BANDERAS,
    headless: true,
    locale: "es-ES",
  });

  async function abrir(guion, { ruta = "/", oscuro = false, idioma, movimiento, tamano, antes } = {}) {
    const pagina = await contexto.newPage();
    await pagina.emulateMedia({ colorScheme: oscuro ? "dark" : "light", reducedMotion: movimiento ?? "no-preference" });
    if (tamano) await pagina.setViewportSize(tamano);
    await pagina.addInitScript(scriptDeRuntime(guion));
    if (idioma) {
      await pagina.addInitScript((i) => Object.defineProperty(navigator, "language", { get: () => i }), idioma);
    }
    const scripts = [];
    const consola = [];
    pagina.on("request", (p) => {
      if (p.resourceType() === "script") scripts.push(new URL(p.url()).pathname);
    });
    pagina.on("console", (m) => consola.push(m.text()));
    if (antes) await antes(pagina);
    await pagina.goto(servidor.url + ruta);
    return { pagina, scripts, consola };
  }

  async function cerrar() {
    await contexto?.close();
    await servidor?.cerrar();
    await rm(carpeta, { recursive: true, force: true });
  }

  return { abrir, cerrar, contexto, url: servidor.url };
}

// Stops the page's clock, installed by `abrir`'s `antes`: from here its time moves only by `clock.runFor`.
// It stops a minute ahead of the page's time, past any real time the call itself takes; the jump fires
// once each timer due by then.
export async function pararReloj(pagina) {
  const ahora = await pagina.evaluate(() => Date.now());
  await pagina.clock.pauseAt(ahora + 60_000);
}

export const llamadas = (pagina, nombre) =>
  pagina.evaluate((n) => window.__llamadas.filter((l) => l.nombre === n).map((l) => l.args), nombre);

export const responder = (pagina, nombre, respuesta) =>
  pagina.waitForFunction(([n, r]) => window.__responder(n, r), [nombre, respuesta]);

export const variable = (pagina, nombre) =>
  pagina.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), nombre);
