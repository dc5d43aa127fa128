// A product card's click -> the page's `abrir_producto` call, measured inside the built page (Debian's
// chromium, the scripted runtime of the page suites): the first product pressed after the signed-in home
// has drawn, against a later product pressed after coming back home (the page's pieces all here).
// Each run opens a fresh page. Prints min, median and max of both and the ratio of the medians.
//   node native/bench/primer_producto.mjs [RUNS]     (after `npm ci && npm run build` in frontend/)
import { DIST, guionBase, navegador } from "../../frontend/tests/e2e/apoyo.mjs";
import { existsSync } from "node:fs";

const vueltas = Number(process.argv[2] ?? 15);
if (!existsSync(DIST)) throw new Error(`${DIST} not built`);

const producto = (clave, nombre) => ({
  clave,
  nombre,
  url: `https://${clave}.ejemplo.es`,
  icono: null,
  servicio: null,
});
const guion = guionBase({
  sesion_actual: { ok: { email: "ana@ejemplo.es", nombre: "Ana" } },
  aviso_de_sesion: { ok: null },
  enlace_pendiente: { ok: null },
  productos_de_la_persona: {
    ok: [producto("crm", "CRM"), producto("tareas", "Tareas")],
  },
  catalogo_publico: { ok: [] },
  soluciones_publicas: { ok: [] },
  abrir_producto: { ok: false },
  mover_producto: { ok: null },
  ocultar_producto: { ok: null },
});

// In the page: the time of each press and of each `abrir_producto` call.
const vigilar = () => {
  window.__pulsado = [];
  window.__abierto = [];
  addEventListener(
    "click",
    () => window.__pulsado.push(performance.now()),
    true,
  );
  const invocar = window.__kestrova.invocar;
  window.__kestrova.invocar = (nombre, args) => {
    if (nombre === "abrir_producto") window.__abierto.push(performance.now());
    return invocar(nombre, args);
  };
};

const nav = await navegador();
const primero = [];
const despues = [];
try {
  for (let i = 0; i < vueltas; i++) {
    const { pagina } = await nav.abrir(guion, {
      tamano: { width: 1180, height: 760 },
      antes: (p) => p.addInitScript(vigilar),
    });
    const tarjetas = pagina
      .getByRole("region", { name: "Tus productos" })
      .getByRole("button");
    await tarjetas.first().waitFor();
    // the home is drawn; a person reads it for a moment before the first press
    await pagina.waitForTimeout(1000);
    await tarjetas.first().click();
    await pagina.waitForFunction(() => window.__abierto.length === 1);
    await pagina.getByRole("button", { name: "Inicio" }).click();
    await tarjetas.nth(1).waitFor();
    await pagina.waitForTimeout(300);
    await tarjetas.nth(1).click();
    await pagina.waitForFunction(() => window.__abierto.length === 2);
    const [pulsado, abierto] = await pagina.evaluate(() => [
      window.__pulsado,
      window.__abierto,
    ]);
    primero.push(abierto[0] - pulsado[0]);
    despues.push(abierto[1] - pulsado.at(-1));
    await pagina.close();
  }
} finally {
  await nav.cerrar();
}

const mediana = (v) => {
  const o = [...v].sort((a, b) => a - b);
  return o.length % 2
    ? o[(o.length - 1) / 2]
    : (o[o.length / 2 - 1] + o[o.length / 2]) / 2;
};
const linea = (nombre, v) =>
  `${nombre}: min ${Math.min(...v).toFixed(1)} ms, median ${mediana(v).toFixed(1)} ms, max ${Math.max(...v).toFixed(1)} ms`;
console.log(`card click -> abrir_producto, ${vueltas} runs`);
console.log(linea("first product", primero));
console.log(linea("later product", despues));
console.log(
  `ratio of the medians: ${(mediana(primero) / mediana(despues)).toFixed(2)}`,
);
