// The recent documents dialog of the built page against the scripted page-side runtime, opened from the
// command palette; screenshots kept under build/capturas/ for inspection.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { AJUSTES, guionBase, llamadas, navegador } from "./apoyo.mjs";

const CAPTURAS = resolve(import.meta.dirname, "../../../build/capturas");
const PERSONA = { email: "ana@ejemplo.es", nombre: "Ana" };
const INFORME = {
  id: 0,
  nombre: "informe trimestral de ventas y previsiones del ejercicio 2027, revisado por la dirección financiera.pdf",
};
const ACTA = { id: 1, nombre: "acta (1).docx" };

let nav;

before(async () => {
  nav = await navegador();
});

after(async () => {
  await nav?.cerrar();
});

const guionDentro = (cambios = {}) =>
  guionBase({
    sesion_actual: { ok: PERSONA },
    aviso_de_sesion: { ok: null },
    enlace_pendiente: { ok: null },
    productos_de_la_persona: { ok: [] },
    catalogo_publico: { ok: [] },
    soluciones_publicas: { ok: [] },
    documentos_recientes: { ok: [] },
    abrir_documento: { ok: null },
    mostrar_documento: { error: { kind: "interno", message: "error interno: el documento ya no está disponible" } },
    ...cambios,
  });

async function abrirDialogo(pagina) {
  await pagina.getByRole("button", { name: "Buscar" }).click();
  await pagina.getByRole("combobox").fill("documentos");
  await pagina.keyboard.press("Enter");
  const dialogo = pagina.getByRole("dialog", { name: "Documentos recientes" });
  await dialogo.waitFor();
  return dialogo;
}

describe("recent documents dialog", () => {
  it("lists on opening, refreshes on a new download, opens and reveals, closes by the layer", async () => {
    const { pagina } = await nav.abrir(guionDentro(), { movimiento: "reduce" });
    let dialogo = await abrirDialogo(pagina);
    await dialogo.getByText("Aquí aparecerán los archivos descargados desde Kestrova en esta sesión.").waitFor();
    assert.equal((await llamadas(pagina, "documentos_recientes")).length, 1);

    // a new successful download while open appears at once; a blocked one asks nothing
    await pagina.evaluate(([a, b]) => (window.__guion.documentos_recientes = { ok: [b, a] }), [INFORME, ACTA]);
    await pagina.evaluate(() => window.__emitir("descarga-terminada", { nombre: "x.exe", ok: false, bloqueada: true }));
    await pagina.evaluate(() =>
      window.__emitir("descarga-terminada", { nombre: "acta (1).docx", ok: true, bloqueada: false }),
    );
    await dialogo.getByRole("button", { name: ACTA.nombre }).waitFor();
    assert.equal((await llamadas(pagina, "documentos_recientes")).length, 2);
    const nombres = await dialogo
      .getByRole("listitem")
      .evaluateAll((li) => li.map((e) => e.querySelector("button").title));
    assert.deepEqual(nombres, [ACTA.nombre, INFORME.nombre]);

    // a long name stays on one line, cut inside the dialog
    const corte = await dialogo
      .getByRole("button", { name: INFORME.nombre })
      .evaluate((b) => ({ cortado: b.scrollWidth > b.clientWidth, alto: b.getBoundingClientRect().height }));
    assert.deepEqual({ cortado: corte.cortado, unaLinea: corte.alto < 24 }, { cortado: true, unaLinea: true });

    await dialogo.getByRole("button", { name: INFORME.nombre }).click();
    await dialogo.getByRole("button", { name: "Mostrar en carpeta" }).first().click();
    assert.deepEqual(await llamadas(pagina, "abrir_documento"), [{ id: 0 }]);
    assert.deepEqual(await llamadas(pagina, "mostrar_documento"), [{ id: 1 }]);
    // the failed reveal leaves everything as it was
    assert.equal(await dialogo.getByRole("listitem").count(), 2);

    await pagina.keyboard.press("Escape");
    assert.equal(await dialogo.isVisible(), true);
    await pagina.mouse.click(10, 700);
    await dialogo.waitFor({ state: "detached" });

    // each opening asks again; the close button closes
    dialogo = await abrirDialogo(pagina);
    assert.equal((await llamadas(pagina, "documentos_recientes")).length, 3);
    await dialogo.getByRole("button", { name: "Cerrar" }).click();
    await dialogo.waitFor({ state: "detached" });

    // a press on the layer over a control closes the dialog and presses that control, once (a toggle)
    const conmutador = pagina.getByRole("button", { name: "Mostrar portapapeles" });
    assert.equal(await conmutador.getAttribute("aria-pressed"), "false");
    dialogo = await abrirDialogo(pagina);
    await pagina.keyboard.press("Escape");
    const caja = await conmutador.boundingBox();
    await pagina.mouse.click(caja.x + caja.width / 2, caja.y + caja.height / 2);
    await dialogo.waitFor({ state: "detached" });
    await pagina.waitForFunction(
      () => document.querySelector('[aria-label="Mostrar portapapeles"]').getAttribute("aria-pressed") === "true",
    );
    assert.equal(await conmutador.getAttribute("aria-pressed"), "true");
    await pagina.close();
  });

  it("draws the dialog in both themes, long names cut inside it, with files and empty; keeps screenshots", async () => {
    await mkdir(CAPTURAS, { recursive: true });
    for (const tema of ["claro", "oscuro"]) {
      for (const [caso, lista] of [
        ["lista", [ACTA, INFORME, { id: 2, nombre: "factura-2027-0042.pdf" }]],
        ["vacia", []],
      ]) {
        const { pagina } = await nav.abrir(
          guionDentro({ ajustes_leer: { ok: { ...AJUSTES, tema } }, documentos_recientes: { ok: lista } }),
          { movimiento: "reduce", tamano: { width: 1180, height: 760 } },
        );
        await pagina.waitForFunction(
          (oscuro) => document.documentElement.classList.contains("dark") === oscuro,
          tema === "oscuro",
        );
        const dialogo = await abrirDialogo(pagina);
        if (lista.length) await dialogo.getByRole("listitem").first().waitFor();
        else
          await dialogo.getByText("Aquí aparecerán los archivos descargados desde Kestrova en esta sesión.").waitFor();
        await pagina.waitForTimeout(300);
        await pagina.screenshot({ path: join(CAPTURAS, `documentos-${caso}-${tema}.png`) });
        const dibujo = await dialogo.evaluate((d) => {
          const caja = d.getBoundingClientRect();
          const [r, g, b] = getComputedStyle(d)
            .backgroundColor.match(/[\d.]+/g)
            .map(Number);
          return {
            dentro: caja.left >= 0 && caja.top >= 0 && caja.right <= innerWidth && caja.bottom <= innerHeight,
            desborda: d.scrollWidth > d.clientWidth,
            nombres: [...d.querySelectorAll("li")].map((li) => li.textContent),
            cortados: [...d.querySelectorAll("li *")].filter((e) => e.scrollWidth > e.clientWidth + 1).length,
            claro: (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 > 0.5,
          };
        });
        const nombre = `${caso}, ${tema}`;
        assert.equal(dibujo.dentro, true, nombre);
        assert.equal(dibujo.desborda, false, nombre);
        assert.equal(dibujo.claro, tema === "claro", nombre);
        assert.equal(dibujo.nombres.length, lista.length, nombre);
        lista.forEach((d, i) => assert.ok(dibujo.nombres[i].includes(d.nombre), nombre));
        // the long report name is cut with an ellipsis, not wrapped out of its row
        assert.equal(dibujo.cortados > 0, lista.includes(INFORME), nombre);
        await pagina.close();
      }
    }
  });
});
