// The update button of the built page against the scripted page-side runtime, on a fake clock: each
// state the flow reaches, what a press does in it, and screenshots of every state under
// build/capturas/actualizacion/.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { AJUSTES, guionBase, llamadas, navegador, responder } from "./apoyo.mjs";

const CAPTURAS = resolve(import.meta.dirname, "../../../build/capturas/actualizacion");
const ANA = { email: "ana@ejemplo.es", nombre: "Ana" };
const INICIO = new Date("2026-12-16T10:00:00Z").getTime();
const NUEVA = { id: 7, version: "43.1.0", fecha: "2026-12-15T10:00:00Z", notas: "", bruto: { version: "43.1.0" } };

let nav;
before(async () => {
  nav = await navegador();
  await mkdir(CAPTURAS, { recursive: true });
});
after(async () => {
  await nav?.cerrar();
});

const guion = (cambios = {}) =>
  guionBase({
    sesion_actual: { ok: ANA },
    aviso_de_sesion: { ok: null },
    enlace_pendiente: { ok: null },
    productos_de_la_persona: { ok: [] },
    catalogo_publico: { ok: [] },
    soluciones_publicas: { ok: [] },
    bloqueo_estado: { ok: { disponible: false, activo: false } },
    anotar_registro: { ok: null },
    "plugin:actualizador|buscar": { ok: NUEVA },
    "plugin:actualizador|descargar": { espera: true },
    "plugin:actualizador|instalar": { espera: true },
    "plugin:proceso|reiniciar": { espera: true },
    ...cambios,
  });

// The button as drawn: its text, tooltip, whether it is enabled, and its look.
const boton = (pagina) =>
  pagina.locator("button[data-fase]").evaluate((b) => {
    const s = getComputedStyle(b);
    const icono = b.querySelector("svg");
    return {
      fase: b.dataset.fase,
      texto: b.textContent,
      ayuda: b.title,
      activo: !b.disabled,
      alto: b.getBoundingClientRect().height,
      esquinas: s.borderTopLeftRadius,
      letra: s.fontSize,
      opacidad: s.opacity,
      icono: icono ? Number(icono.getAttribute("width")) : 0,
    };
  });

const fase = (pagina, f) => pagina.locator(`button[data-fase="${f}"]`).waitFor();

async function foto(pagina, nombre) {
  await pagina.waitForTimeout(150);
  const barra = await pagina.locator("header").first().boundingBox();
  await pagina.screenshot({
    path: join(CAPTURAS, `${nombre}.png`),
    clip: { x: 0, y: 0, width: barra.width, height: barra.height },
  });
}

describe("update button", () => {
  for (const tema of ["claro", "oscuro"]) {
    it(`goes through its states (${tema}): downloading, restart offer, restarting, a failure and its retry`, async () => {
      const { pagina, consola } = await nav.abrir(guion({ ajustes_leer: { ok: { ...AJUSTES, tema } } }), {
        movimiento: "reduce",
        tamano: { width: 1180, height: 640 },
        antes: (p) => p.clock.install({ time: INICIO }),
      });
      await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
      // no check in the first 5 s: the button is there only once the page's clock, flowing from the
      // install, has passed them (a slow start may have)
      const [botones, pasado] = await pagina.evaluate(
        (t) => [document.querySelectorAll("button[data-fase]").length, Date.now() - t],
        INICIO,
      );
      assert.ok(botones === 0 || pasado >= 5000, `${botones} button(s) after ${pasado} ms`);
      await pagina.clock.runFor(5000);

      await fase(pagina, "descargando");
      assert.deepEqual(await llamadas(pagina, "plugin:actualizador|descargar"), [{ id: 7 }]);
      const bajando = await boton(pagina);
      assert.deepEqual(
        { ...bajando },
        {
          fase: "descargando",
          texto: "Descargando la 43.1.0…",
          ayuda: "Descargando la 43.1.0…",
          activo: false,
          alto: 28,
          esquinas: "6px",
          letra: "12px",
          opacidad: "0.6",
          icono: 13,
        },
      );
      await foto(pagina, `descargando-${tema}`);

      await responder(pagina, "plugin:actualizador|descargar", { ok: null });
      await fase(pagina, "lista");
      assert.deepEqual(
        (({ texto, ayuda, activo, opacidad }) => ({ texto, ayuda, activo, opacidad }))(await boton(pagina)),
        {
          texto: "Reiniciar para actualizar a 43.1.0",
          ayuda: "Reiniciar para actualizar a 43.1.0",
          activo: true,
          opacidad: "1",
        },
      );
      await foto(pagina, `lista-${tema}`);

      await pagina.locator("button[data-fase]").click();
      await fase(pagina, "reiniciando");
      assert.deepEqual(await llamadas(pagina, "plugin:actualizador|instalar"), [{ id: 7 }]);
      assert.deepEqual((({ texto, activo }) => ({ texto, activo }))(await boton(pagina)), {
        texto: "Reiniciando…",
        activo: false,
      });
      await foto(pagina, `reiniciando-${tema}`);

      await responder(pagina, "plugin:actualizador|instalar", {
        error: "the package signature does not verify against the public key",
      });
      await fase(pagina, "fallo");
      const fallo = await boton(pagina);
      assert.equal(fallo.texto, "No se pudo actualizar (la firma del paquete no es válida). Reintentar");
      assert.match(fallo.ayuda, /^Reintenta; si sigue fallando, descarga el instalador de nuevo desde \S+\./);
      assert.equal(fallo.activo, true);
      assert.deepEqual(await llamadas(pagina, "anotar_registro"), [
        {
          origen: "actualizacion",
          texto: "no se pudo instalar la 43.1.0: the package signature does not verify against the public key",
        },
      ]);
      assert.ok(consola.some((l) => l.startsWith("[actualizacion] no se pudo instalar la 43.1.0:")));
      await foto(pagina, `fallo-${tema}`);
      // the longest label in a narrow window
      await pagina.setViewportSize({ width: 760, height: 640 });
      await foto(pagina, `fallo-estrecha-${tema}`);
      await pagina.setViewportSize({ width: 1180, height: 640 });

      // the package was downloaded, so a press retries the installation, and then restarts
      await pagina.locator("button[data-fase]").click();
      await fase(pagina, "reiniciando");
      await responder(pagina, "plugin:actualizador|instalar", { ok: null });
      await pagina.waitForFunction(() => window.__llamadas.some((l) => l.nombre === "plugin:proceso|reiniciar"));
      assert.equal((await llamadas(pagina, "plugin:actualizador|descargar")).length, 1);
      assert.equal((await llamadas(pagina, "plugin:actualizador|instalar")).length, 2);
      await pagina.close();
    });
  }

  it("a failed download is retried by a press, and a restart that fails shows the failure", async () => {
    const { pagina } = await nav.abrir(guion(), { movimiento: "reduce", antes: (p) => p.clock.install() });
    await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
    await pagina.clock.runFor(5000);
    await fase(pagina, "descargando");
    await responder(pagina, "plugin:actualizador|descargar", { error: "error sending request for url" });
    await fase(pagina, "fallo");
    assert.equal((await boton(pagina)).texto, "No se pudo actualizar (sin conexión con el servidor). Reintentar");

    await pagina.locator("button[data-fase]").click();
    await fase(pagina, "descargando");
    await responder(pagina, "plugin:actualizador|descargar", { ok: null });
    // the retry goes on to install at once
    await fase(pagina, "reiniciando");
    await responder(pagina, "plugin:actualizador|instalar", { ok: null });
    await responder(pagina, "plugin:proceso|reiniciar", { error: "ENOENT: No such file or directory" });
    await fase(pagina, "fallo");
    assert.equal((await boton(pagina)).texto, "No se pudo actualizar (error al instalar). Reintentar");
    await pagina.close();
  });
});
