// Prints what the built page fetches before its first screen is drawn, in the main window signed out: every
// file requested until the welcome screen is complete (its main button and feature tags in place and the
// fonts loaded), each at its gzip size (fonts and images as they are: they are compressed already).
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
  const pedidos = [];
  let dibujada = false;
  const { pagina } = await nav.abrir(guion, {
    tamano: { width: 1180, height: 760 },
    antes: (p) =>
      p.on("request", (r) => {
        if (!dibujada) pedidos.push(new URL(r.url()).pathname);
      }),
  });
  await pagina.getByRole("button", { name: "Entrar con Kestrova" }).waitFor();
  await pagina.getByRole("list", { name: "Todo lo que puedes hacer" }).waitFor();
  await pagina.evaluate(() => document.fonts.ready.then(() => undefined));
  dibujada = true;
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
