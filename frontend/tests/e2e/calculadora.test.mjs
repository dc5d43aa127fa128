// The calculator page of the built page against the scripted page-side runtime: keypad and memory,
// business calculation, the tape across a reload, copy with its calls, the physical keyboard.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { guionBase, llamadas, navegador } from "./apoyo.mjs";

const CAPTURAS = resolve(import.meta.dirname, "../../../build/capturas");
const RUTA = "/?utilidad=calculadora";

let nav;
before(async () => {
  nav = await navegador();
});
after(async () => {
  await nav?.cerrar();
});

const guion = () =>
  guionBase({
    portapapeles_escribir: { ok: null },
    enfocar_producto: { ok: null },
    "plugin:ventana|ocultar": { ok: null },
  });

const valor = (p) => p.locator('[data-prueba="valor"]').textContent();
const expresion = (p) => p.locator('[data-prueba="expresion"]').textContent();
const tecla = (p, nombre) => p.getByRole("button", { name: nombre, exact: true }).click();

describe("calculator page", () => {
  it("computes on the keypad with memory, percent and sign, and records on the tape", async () => {
    const { pagina } = await nav.abrir(guion(), { ruta: RUTA });
    await pagina.getByRole("tablist", { name: "Cálculo empresarial" }).waitFor();
    for (const k of ["2", "0", "0", "+", "1", "0", "%"]) await tecla(pagina, k);
    assert.equal(await expresion(pagina), "200+20");
    await tecla(pagina, "=");
    assert.equal(await valor(pagina), "220");
    await tecla(pagina, "M+");
    await pagina.getByText("M", { exact: true }).waitFor();
    for (const k of ["÷", "4", "0", "0", "0", "0", "0", "0", "0", "0", "="]) await tecla(pagina, k);
    // 220 / 400000000 = 0.00000055: continuing from it must keep working.
    assert.equal(await valor(pagina), "0,00000055");
    await tecla(pagina, "+");
    assert.equal(await expresion(pagina), "0.00000055+");
    await tecla(pagina, "AC");
    await tecla(pagina, "MR");
    assert.equal(await valor(pagina), "220");
    await tecla(pagina, "÷");
    await tecla(pagina, "0");
    await tecla(pagina, "=");
    const error = pagina.getByText("Revisa los valores o la operación. No se pudo calcular o copiar.");
    await error.waitFor();
    // a copy that succeeds ends the error line
    await pagina.getByRole("button", { name: "Copiar resultado" }).click();
    await pagina.getByText("Copiado; pega con Ctrl + V").waitFor();
    assert.equal(await error.count(), 0);
  });

  it("runs the business form, keeps the tape over a reload, copies and follows the keyboard", async () => {
    const { pagina } = await nav.abrir(guion(), { ruta: RUTA });
    await pagina.getByRole("tab", { name: "Empresa" }).click();
    await pagina.getByLabel("Importe inicial / valor A").fill("100");
    await pagina.getByLabel("Porcentaje").press("Enter");
    assert.equal(await valor(pagina), "121");
    await pagina.getByLabel("Porcentaje").fill("-1");
    await pagina.getByRole("button", { name: "Calcular" }).click();
    await pagina.getByText("Revisa los valores o la operación. No se pudo calcular o copiar.").waitFor();

    await pagina.reload();
    await pagina.getByRole("tab", { name: "Cinta de resultados" }).click();
    await pagina.getByText("Añadir IVA · 100 / 21").first().waitFor();
    await pagina.getByRole("button", { name: "Copiar resultado" }).nth(1).click();
    await pagina.getByText("Copiado; pega con Ctrl + V").waitFor();
    assert.deepEqual(await llamadas(pagina, "portapapeles_escribir"), [{ texto: "121" }]);
    await pagina.waitForFunction(() => window.__llamadas.some((l) => l.nombre === "enfocar_producto"));
    await pagina.getByRole("button", { name: "Usar en otro cálculo" }).first().click();

    await pagina.keyboard.type("*2");
    await pagina.keyboard.press("Enter");
    assert.equal(await valor(pagina), "242");
    await pagina.keyboard.press("Escape");
    assert.equal(await expresion(pagina), "0");
    await pagina.keyboard.type("1,5");
    await pagina.keyboard.press("Backspace");
    assert.equal(await expresion(pagina), "1.");

    await pagina.getByRole("button", { name: "Cerrar" }).click();
    await pagina.waitForFunction(() => window.__llamadas.some((l) => l.nombre === "plugin:ventana|ocultar"));
  });

  // The page as drawn: whether it fits the window without scrolling, and whether its canvas is light.
  const dibujo = (p) =>
    p.evaluate(() => {
      const [r, g, b] = getComputedStyle(document.body)
        .backgroundColor.match(/[\d.]+/g)
        .map(Number);
      const raiz = document.documentElement;
      return {
        cabe: raiz.scrollWidth <= innerWidth && raiz.scrollHeight <= innerHeight,
        claro: (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 > 0.5,
      };
    });

  it("looks finished in light and dark, Spanish and English: in its language, theme and window; screenshots", async () => {
    await mkdir(CAPTURAS, { recursive: true });
    for (const [oscuro, idioma] of [
      [false, "es-ES"],
      [true, "en-US"],
    ]) {
      const { pagina } = await nav.abrir(guion(), { ruta: RUTA, oscuro, idioma, tamano: { width: 360, height: 560 } });
      await pagina
        .getByRole("tablist", { name: idioma === "es-ES" ? "Cálculo empresarial" : "Business calculation" })
        .waitFor();
      for (const k of ["1", "2", "3", "4", "+", "5"]) await pagina.keyboard.type(k);
      assert.match(await expresion(pagina), /^1\D?234\+5$/);
      assert.deepEqual(await dibujo(pagina), { cabe: true, claro: !oscuro }, idioma);
      const cortadas = await pagina
        .getByRole("tab")
        .evaluateAll((ts) => ts.filter((t) => t.scrollWidth > t.clientWidth).map((t) => t.textContent));
      assert.deepEqual(cortadas, [], `${idioma}: every tab's label shows whole`);
      await pagina.screenshot({ path: join(CAPTURAS, `calculadora-${oscuro ? "oscuro" : "claro"}-${idioma}.png`) });
      const empresa = pagina.getByRole("tab").nth(1);
      await empresa.click();
      assert.equal(await empresa.getAttribute("aria-selected"), "true");
      assert.deepEqual(await dibujo(pagina), { cabe: true, claro: !oscuro }, idioma);
      await pagina.screenshot({
        path: join(CAPTURAS, `calculadora-empresa-${oscuro ? "oscuro" : "claro"}-${idioma}.png`),
      });
    }
  });
});
