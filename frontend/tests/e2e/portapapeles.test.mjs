// The clipboard history panel of the built page against the scripted page-side runtime, on a fake clock:
// polling with one read in flight, copy back with its mark and the focus to the product, the shortcut.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { guionBase, llamadas, navegador, pararReloj, responder } from "./apoyo.mjs";

const CAPTURAS = resolve(import.meta.dirname, "../../../build/capturas");

let nav;
before(async () => {
  nav = await navegador();
});
after(async () => {
  await nav?.cerrar();
});

const guion = (cambios = {}) =>
  guionBase({
    sesion_actual: { ok: { email: "ana@ejemplo.es", nombre: "Ana" } },
    aviso_de_sesion: { ok: null },
    enlace_pendiente: { ok: null },
    productos_de_la_persona: { ok: [] },
    catalogo_publico: { ok: [] },
    soluciones_publicas: { ok: [] },
    bloqueo_estado: { ok: { disponible: false, activo: false } },
    portapapeles_leer: { espera: true },
    portapapeles_escribir: { ok: null },
    enfocar_producto: { ok: null },
    ...cambios,
  });

const lecturas = async (pagina) => (await llamadas(pagina, "portapapeles_leer")).length;
const entradas = (pagina) =>
  pagina.evaluate(() =>
    [...document.querySelectorAll('aside[aria-label="Portapapeles"] li > button')].map((b) => b.textContent),
  );

describe("clipboard history panel", () => {
  it("polls one read at a time, 1.5 s after each answer, and keeps the history by its rules", async () => {
    const inicio = new Date("2026-12-16T10:00:00Z").getTime();
    const { pagina } = await nav.abrir(guion(), { antes: (p) => p.clock.install({ time: inicio }) });
    await pagina.getByRole("button", { name: "Mostrar portapapeles" }).click();
    await pagina.getByText("Guarda aquí textos que reutilizas. Se quedan solo en este equipo.").waitFor();
    await pagina.waitForFunction(() => window.__llamadas.some((l) => l.nombre === "portapapeles_leer"));
    // From here the page's time moves only when the test moves it.
    await pagina.clock.pauseAt(inicio + 10 * 60_000);

    // The text already on the clipboard at start becomes the first entry.
    await pagina.clock.runFor(5000);
    assert.equal(await lecturas(pagina), 1, "no second read while the first is unanswered");
    await responder(pagina, "portapapeles_leer", { ok: "A" });
    await pagina.getByRole("listitem").first().waitFor();
    await pagina.clock.runFor(1400);
    assert.equal(await lecturas(pagina), 1);
    await pagina.clock.runFor(200);
    assert.equal(await lecturas(pagina), 2);

    for (const texto of ["B", "B", "   ", "A"]) {
      await responder(pagina, "portapapeles_leer", { ok: texto });
      await pagina.clock.runFor(1500);
    }
    assert.deepEqual(await entradas(pagina), ["A", "B"]);

    // A failed read shows the error line until the next good one.
    await responder(pagina, "portapapeles_leer", { error: { kind: "interno", message: "x" } });
    await pagina.getByText("No se pudo acceder al portapapeles del sistema.").waitFor();
    await pagina.clock.runFor(1500);
    await responder(pagina, "portapapeles_leer", { ok: "C" });
    await pagina.getByText("No se pudo acceder al portapapeles del sistema.").waitFor({ state: "detached" });

    // Capture off: a read under way changes nothing, and no new one starts.
    await pagina.clock.runFor(1500);
    await pagina.getByLabel("Capturar textos copiados").uncheck();
    await responder(pagina, "portapapeles_leer", { ok: "D" });
    const antes = await lecturas(pagina);
    await pagina.clock.runFor(6000);
    assert.equal(await lecturas(pagina), antes);
    assert.deepEqual(await entradas(pagina), ["C", "A", "B"]);
    // Back on: read at once.
    await pagina.getByLabel("Capturar textos copiados").check();
    assert.equal(await lecturas(pagina), antes + 1);

    // Pin, delete, clear.
    await pagina.getByRole("listitem").nth(2).getByRole("button", { name: "Fijar arriba" }).click();
    assert.deepEqual(await entradas(pagina), ["B", "C", "A"]);
    await pagina.getByRole("listitem").nth(1).getByRole("button", { name: "Borrar" }).click();
    assert.deepEqual(await entradas(pagina), ["B", "A"]);
    await mkdir(CAPTURAS, { recursive: true });
    await pagina.screenshot({ path: join(CAPTURAS, "portapapeles-abierto.png") });
    await pagina.getByRole("button", { name: "Limpiar el portapapeles" }).click();
    assert.deepEqual(await entradas(pagina), []);
    await pagina.clock.resume(); // the clock is the context's: later pages get flowing time again
    await pagina.close();
  });

  it("copies an entry back, marks it for 1.6 s and gives the focus to the product", async () => {
    const { pagina } = await nav.abrir(guion({ portapapeles_leer: { ok: "copiado antes" } }), {
      antes: (p) => p.clock.install(),
      oscuro: true,
    });
    await pagina.getByRole("button", { name: "Mostrar portapapeles" }).waitFor();
    await pagina.keyboard.press("Control+Shift+V");
    const entrada = pagina.getByRole("listitem").first();
    await entrada.waitFor();
    // the mark's time moves only with the test's clock
    await pararReloj(pagina);
    await entrada.getByTitle("Copiar y volver al producto activo").click();
    await entrada.getByText("Copiado; pega en el producto con Ctrl + V").waitFor();
    assert.deepEqual(await llamadas(pagina, "portapapeles_escribir"), [{ texto: "copiado antes" }]);
    assert.equal((await llamadas(pagina, "enfocar_producto")).length, 1);
    await mkdir(CAPTURAS, { recursive: true });
    await pagina.screenshot({ path: join(CAPTURAS, "portapapeles-copiado-oscuro.png") });
    await pagina.clock.runFor(1599);
    assert.equal(await entrada.getByText("Copiado; pega en el producto con Ctrl + V").count(), 1);
    await pagina.clock.runFor(1);
    await entrada.getByText("Copiar", { exact: true }).waitFor();
    await pagina.clock.resume();

    // Ctrl+Alt+Shift+V does nothing; Ctrl+Shift+V closes.
    await pagina.keyboard.press("Control+Alt+Shift+V");
    assert.equal(await pagina.getByRole("button", { name: "Ocultar portapapeles" }).count(), 1);
    await pagina.keyboard.press("Control+Shift+V");
    await pagina.getByRole("button", { name: "Ocultar portapapeles" }).waitFor({ state: "detached" });
    await pagina.close();
  });

  it("a failed copy shows the error until a copy succeeds, and neither marks the entry nor moves the focus", async () => {
    const { pagina } = await nav.abrir(
      guion({
        portapapeles_leer: { ok: "texto" },
        portapapeles_escribir: { error: { kind: "interno", message: "error interno: no se pudo copiar" } },
      }),
    );
    const error = pagina.getByText("No se pudo acceder al portapapeles del sistema.");
    const entrada = (texto) => pagina.getByRole("listitem").filter({ hasText: texto });
    await pagina.getByRole("button", { name: "Mostrar portapapeles" }).click();
    await entrada("texto").getByRole("button", { name: "Copiar" }).click();
    await error.waitFor();
    // a good read, drawn with its new text, leaves the failed copy's notice
    await pagina.evaluate(() => (window.__guion.portapapeles_leer = { ok: "otro" }));
    await entrada("otro").waitFor();
    assert.equal(await error.count(), 1);
    assert.equal(await entrada("texto").getByText("Copiar", { exact: true }).count(), 1);
    assert.equal((await llamadas(pagina, "enfocar_producto")).length, 0);
    // a copy that succeeds clears it
    await pagina.evaluate(() => (window.__guion.portapapeles_escribir = { ok: null }));
    await entrada("texto").getByRole("button", { name: "Copiar" }).click();
    await entrada("texto").getByText("Copiado; pega en el producto con Ctrl + V").waitFor();
    assert.equal(await error.count(), 0);
    await pagina.close();
  });
});
