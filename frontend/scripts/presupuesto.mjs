// Prints what the built page fetches before its first screen is drawn, in the main window signed out: every
// file requested until the welcome screen is complete (its main button and feature tags in place, the
// fonts loaded and the images on screen decoded), each at its gzip size (fonts and images as they are:
// they are compressed already). What the page fetches once the screen is complete (the pieces a first
// click may need) is not counted.
// Exits with status 1 when the total is over the budget of 150 KB.
import { readFileSync } from "node:fs";
import { extname, join } from "node:path";
import { gzipSync } from "node:zlib";
import { DIST, guionBase, navegador } from "../tests/e2e/apoyo.mjs";

const PRESUPUESTO = 150 * 1024;
const YA_COMPRIMIDOS = new Set([".woff2", ".png", ".ico"]);

const nav = await navegador();
let total = 0;
try {
  const guion = guionBase({
    sesion_actual: { ok: null },
    aviso_de_sesion: { ok: null },
    enlace_pendiente: { ok: null },
  });
  // In the page: the moment the welcome screen is complete (its main button and feature tags in place, its
  // fonts loaded and the images on screen decoded), and what had been asked for by then; what the page
  // fetches afterwards is not counted.
  const vigilar = () => {
    new MutationObserver((_, observador) => {
      const listo = [...document.querySelectorAll("button")].some((b) => b.textContent.endsWith("Entrar con Kestrova"));
      if (!listo || !document.querySelector('[aria-label="Todo lo que puedes hacer"]')) return;
      observador.disconnect();
      const imagenes = [...document.images].filter((i) => i.getClientRects().length > 0);
      const decodificadas = Promise.all(imagenes.map((i) => i.decode().catch(() => {})));
      void Promise.all([document.fonts.ready, decodificadas]).then(() => {
        const hasta = performance.now();
        window.__pedidos = performance
          .getEntriesByType("resource")
          // the tab icon of a browser; the application's web view does not fetch it
          .filter((e) => e.startTime <= hasta && !e.name.endsWith(".ico"))
          .map((e) => new URL(e.name).pathname);
      });
    }).observe(document, { childList: true, subtree: true });
  };
  const { pagina } = await nav.abrir(guion, {
    tamano: { width: 1180, height: 760 },
    antes: (p) => p.addInitScript(vigilar),
  });
  await pagina.waitForFunction(() => window.__pedidos, null, { timeout: 60_000 });
  const pedidos = ["/", ...(await pagina.evaluate(() => window.__pedidos))];
  for (const ruta of [...new Set(pedidos)]) {
    const fichero = join(DIST, ruta === "/" ? "index.html" : ruta);
    const contenido = readFileSync(fichero);
    const bytes = YA_COMPRIMIDOS.has(extname(fichero)) ? contenido.length : gzipSync(contenido, { level: 9 }).length;
    total += bytes;
    console.log(`${ruta}: ${bytes} B${YA_COMPRIMIDOS.has(extname(fichero)) ? "" : " gzip"}`);
  }
} finally {
  await nav.cerrar();
}
console.log(`before the first screen: ${total} B (${(total / 1024).toFixed(1)} KiB; budget ${PRESUPUESTO / 1024} KiB)`);
if (total > PRESUPUESTO) process.exitCode = 1;
