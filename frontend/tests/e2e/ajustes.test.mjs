// The settings dialog of the built page against the scripted page-side runtime, driven by role: the
// choices and their saves, focus and keys, the account section and each answer of the account check;
// screenshots kept under build/capturas/ for inspection.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { AJUSTES, guionBase, llamadas, navegador, responder } from "./apoyo.mjs";

const CAPTURAS = resolve(import.meta.dirname, "../../../build/capturas");
const ANA = { email: "ana@ejemplo.es", nombre: "Ana" };
const BEA = { email: "bea@ejemplo.es", nombre: "Bea" };
const CRM = { clave: "crm", nombre: "CRM", url: "https://crm.ejemplo.es", icono: null, servicio: "crm" };
const TAREAS = { clave: "tareas", nombre: "Tareas", url: "https://tareas.ejemplo.es", icono: null, servicio: "tareas" };
// 1024 px wide at the interface zoom 1: the automatic product zoom is 80 %.
const TAMANO = { width: 1024, height: 720 };

let nav;
before(async () => {
  nav = await navegador();
});
after(async () => {
  await nav?.cerrar();
});

const guion = (cambios = {}) =>
  guionBase({
    sesion_actual: { ok: ANA },
    aviso_de_sesion: { ok: null },
    enlace_pendiente: { ok: null },
    productos_de_la_persona: { ok: [CRM] },
    catalogo_publico: { ok: [] },
    soluciones_publicas: { ok: [] },
    bloqueo_estado: { ok: { disponible: false, activo: false } },
    cerrar_producto: { ok: null },
    cancelar_login: { ok: null },
    abrir_producto: { ok: false },
    mover_producto: { ok: null },
    ocultar_producto: { ok: null },
    zoom_producto: { ok: null },
    "plugin:vista|zoom": { ok: null },
    // never answered, so each save leaves the store with what was chosen
    ajustes_guardar: { espera: true },
    ...cambios,
  });

const foco = (pagina) =>
  pagina.evaluate(() => document.activeElement?.getAttribute("aria-label") || document.activeElement?.textContent);
const guardados = async (pagina) => (await llamadas(pagina, "ajustes_guardar")).map((a) => a.ajustes);
const esperarGuardados = (pagina, n) =>
  pagina.waitForFunction((k) => window.__llamadas.filter((l) => l.nombre === "ajustes_guardar").length >= k, n);

async function abrirConTeclado(pagina) {
  await pagina.keyboard.press("Control+,");
  const dialogo = pagina.getByRole("dialog", { name: "Ajustes" });
  await dialogo.waitFor();
  return dialogo;
}

describe("settings dialog", () => {
  it("saves every press through the store, follows the store live, and shows the automatic zoom", async () => {
    const { pagina } = await nav.abrir(guion(), { movimiento: "reduce", tamano: TAMANO });
    await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
    const dialogo = await abrirConTeclado(pagina);
    const tema = dialogo.getByRole("radiogroup", { name: "Tema" });
    const productos = dialogo.getByRole("radiogroup", { name: "Zoom de los productos" });
    const interfaz = dialogo.getByRole("radiogroup", { name: "Zoom de la aplicación" });
    const nombres = (g) => g.getByRole("radio").allTextContents();
    const marcada = (g) => g.getByRole("radio", { checked: true }).allTextContents();
    assert.deepEqual(await nombres(tema), ["Sistema", "Claro", "Oscuro"]);
    assert.deepEqual(await nombres(productos), [
      "Automático 80 %",
      "67 %",
      "75 %",
      "80 %",
      "90 %",
      "100 %",
      "110 %",
      "125 %",
    ]);
    assert.deepEqual(await nombres(interfaz), ["80 %", "90 %", "100 %", "110 %", "125 %"]);
    assert.deepEqual(
      [await marcada(tema), await marcada(productos), await marcada(interfaz)],
      [["Sistema"], ["Automático 80 %"], ["100 %"]],
    );

    // the theme applies at once; the save follows
    await tema.getByRole("radio", { name: "Oscuro" }).click();
    assert.equal(await pagina.evaluate(() => document.documentElement.classList.contains("dark")), true);
    await esperarGuardados(pagina, 1);
    assert.equal((await guardados(pagina))[0].tema, "oscuro");

    // a fixed product zoom, then back to automatic: null is saved and the automatic zoom shows again
    await productos.getByRole("radio", { name: "75 %", exact: true }).click();
    assert.deepEqual(await nombres(productos).then((n) => n[0]), "Automático");
    assert.deepEqual(await marcada(productos), ["75 %"]);
    await esperarGuardados(pagina, 2);
    await productos.getByRole("radio", { name: /^Automático/ }).click();
    await esperarGuardados(pagina, 3);
    assert.equal((await guardados(pagina))[2].zoomProductos, null);
    assert.deepEqual(await marcada(productos), ["Automático 80 %"]);

    // the interface zoom reaches the main view; an already active choice is saved again
    await interfaz.getByRole("radio", { name: "110 %" }).click();
    await esperarGuardados(pagina, 4);
    assert.equal((await guardados(pagina))[3].zoomUi, 1.1);
    assert.ok((await llamadas(pagina, "plugin:vista|zoom")).some((a) => a.factor === 1.1));
    await interfaz.getByRole("radio", { name: "110 %" }).click();
    await esperarGuardados(pagina, 5);
    assert.deepEqual(
      (await guardados(pagina)).map((a) => [a.tema, a.zoomProductos, a.zoomUi]),
      [
        ["oscuro", null, 1],
        ["oscuro", 0.75, 1],
        ["oscuro", null, 1],
        ["oscuro", null, 1.1],
        ["oscuro", null, 1.1],
      ],
    );

    // a zoom shortcut made elsewhere shows at once
    await pagina.keyboard.press("Control+=");
    assert.deepEqual(await marcada(interfaz), ["125 %"]);
    await pagina.close();
  });

  it("takes the focus, keeps Tab inside, closes by Escape, the close button or the layer, and gives the focus back", async () => {
    const { pagina } = await nav.abrir(guion(), { movimiento: "reduce", tamano: TAMANO });
    await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
    const buscar = pagina.getByRole("button", { name: "Buscar" });
    await buscar.focus();
    let dialogo = await abrirConTeclado(pagina);
    assert.equal(await foco(pagina), "Cerrar");
    // Shift+Tab on the first element wraps to the last, Tab on the last back to the first
    await pagina.keyboard.press("Shift+Tab");
    assert.equal(await foco(pagina), "Eliminar mi cuenta");
    await pagina.keyboard.press("Tab");
    assert.equal(await foco(pagina), "Cerrar");
    // a press inside that lands on no control keeps the focus in the dialog
    await dialogo.getByText("Zoom de la aplicación", { exact: true }).click();
    await pagina.keyboard.press("Tab");
    assert.equal(await dialogo.evaluate((d) => d.contains(document.activeElement)), true);
    assert.equal(await dialogo.isVisible(), true);

    await pagina.keyboard.press("Escape");
    await dialogo.waitFor({ state: "detached" });
    assert.equal(await buscar.evaluate((b) => b === document.activeElement), true);

    await buscar.focus();
    dialogo = await abrirConTeclado(pagina);
    await dialogo.getByRole("button", { name: "Cerrar" }).click();
    await dialogo.waitFor({ state: "detached" });
    assert.equal(await buscar.evaluate((b) => b === document.activeElement), true);

    // from the account menu; the layer outside the dialog closes it
    await pagina.getByRole("button", { name: "Cuenta" }).click();
    await pagina.getByRole("menuitem", { name: "Ajustes" }).click();
    dialogo = pagina.getByRole("dialog", { name: "Ajustes" });
    await dialogo.waitFor();
    const caja = await dialogo.boundingBox();
    assert.ok(Math.abs(caja.x + caja.width / 2 - TAMANO.width / 2) < 1 && caja.width === 448);
    assert.ok(Math.abs(caja.y - (16 + 72)) < 1, `top at ${caja.y}`);
    await pagina.mouse.click(20, TAMANO.height - 20);
    await dialogo.waitFor({ state: "detached" });
    await pagina.close();
  });

  it("shows the account section only while signed in", async () => {
    for (const [caso, cambios, esperar] of [
      ["signed out", { sesion_actual: { ok: null } }, (p) => p.getByRole("button", { name: /^Entrar/ }).first()],
      [
        "locked",
        { sesion_actual: { error: { kind: "bloqueada", message: "" } }, desbloquear: { espera: true } },
        (p) => p.getByRole("button", { name: "Desbloquear" }),
      ],
    ]) {
      const { pagina } = await nav.abrir(guion(cambios), { movimiento: "reduce", tamano: TAMANO });
      await esperar(pagina).waitFor();
      const dialogo = await abrirConTeclado(pagina);
      await dialogo.getByRole("radiogroup", { name: "Tema" }).waitFor();
      assert.equal(await dialogo.getByRole("heading", { name: "Cuenta" }).count(), 0, caso);
      assert.equal(await dialogo.getByRole("button", { name: "Eliminar mi cuenta" }).count(), 0, caso);
      await pagina.close();
    }
  });

  it("deletes only after the same account signs in again; each other answer leaves the dialog open", async () => {
    const { pagina } = await nav.abrir(guion({ login_kestrova: { espera: true } }), {
      movimiento: "reduce",
      tamano: TAMANO,
    });
    await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
    const dialogo = await abrirConTeclado(pagina);
    const eliminar = dialogo.getByRole("button", { name: "Eliminar mi cuenta" });
    const esperando = dialogo.getByRole("button", { name: "Esperando el navegador…" });
    const cancelar = dialogo.getByRole("button", { name: "Cancelar" });
    const aviso = dialogo.getByRole("alert");

    const pulsar = async () => {
      await eliminar.click();
      await esperando.waitFor();
      assert.equal(await esperando.isDisabled(), true);
      await cancelar.waitFor();
    };

    // a failed check
    await pulsar();
    assert.deepEqual(
      (await llamadas(pagina, "login_kestrova")).map((a) => a.otraCuenta),
      [true],
    );
    await responder(pagina, "login_kestrova", { error: { kind: "red", message: "sin red" } });
    await aviso.getByText("No se ha podido comprobar tu identidad. Inténtalo de nuevo.").waitFor();
    assert.equal(await cancelar.count(), 0);

    // cancelled: the message goes at the press and nothing comes back
    await pulsar();
    assert.equal(await aviso.count(), 0);
    await cancelar.click();
    assert.equal((await llamadas(pagina, "cancelar_login")).length, 1);
    await responder(pagina, "login_kestrova", { error: { kind: "cancelado", message: "" } });
    await eliminar.waitFor();
    assert.equal(await aviso.count(), 0);

    // another account: nothing is deleted, and the list and views now follow that account
    await pagina.evaluate((l) => (window.__guion.productos_de_la_persona = { ok: l }), [TAREAS]);
    await pulsar();
    await responder(pagina, "login_kestrova", { ok: BEA });
    await aviso.getByText(/^Has entrado con otra cuenta, así que no se ha eliminado nada\./).waitFor();
    await pagina.waitForFunction(
      () => window.__llamadas.filter((l) => l.nombre === "productos_de_la_persona").length === 2,
    );
    assert.equal((await llamadas(pagina, "cerrar_producto")).length, 1);
    assert.equal(await dialogo.isVisible(), true);
    assert.equal(new URL(pagina.url()).pathname, "/");

    // the same account (case and spaces aside): the dialog closes and the deletion page opens
    await pulsar();
    await responder(pagina, "login_kestrova", { ok: { ...BEA, email: " Bea@Ejemplo.es" } });
    await dialogo.waitFor({ state: "detached" });
    await pagina.waitForURL((u) => u.pathname === "/p/cuenta-eliminar");
    assert.equal((await llamadas(pagina, "cerrar_producto")).length, 1);
    await pagina.close();
  });

  it("an answer that comes after the dialog closed still opens the deletion page", async () => {
    const { pagina } = await nav.abrir(guion({ login_kestrova: { espera: true } }), { movimiento: "reduce" });
    await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
    const dialogo = await abrirConTeclado(pagina);
    await dialogo.getByRole("button", { name: "Eliminar mi cuenta" }).click();
    await pagina.keyboard.press("Escape");
    await dialogo.waitFor({ state: "detached" });
    await responder(pagina, "login_kestrova", { ok: ANA });
    await pagina.waitForURL((u) => u.pathname === "/p/cuenta-eliminar");
    await pagina.close();
  });

  it("keeps screenshots in both themes, of the waiting state and of a message", async () => {
    await mkdir(CAPTURAS, { recursive: true });
    for (const tema of ["claro", "oscuro"]) {
      const { pagina } = await nav.abrir(
        guion({ ajustes_leer: { ok: { ...AJUSTES, tema } }, login_kestrova: { espera: true } }),
        { movimiento: "reduce", tamano: { width: 1180, height: 760 } },
      );
      await pagina.waitForFunction((o) => document.documentElement.classList.contains("dark") === o, tema === "oscuro");
      await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
      const dialogo = await abrirConTeclado(pagina);
      await pagina.waitForTimeout(300);
      await pagina.screenshot({ path: join(CAPTURAS, `ajustes-${tema}.png`) });
      await dialogo.getByRole("button", { name: "Eliminar mi cuenta" }).click();
      await dialogo.getByRole("button", { name: "Cancelar" }).waitFor();
      await pagina.evaluate(() => document.activeElement?.blur());
      await pagina.screenshot({ path: join(CAPTURAS, `ajustes-esperando-${tema}.png`) });
      await responder(pagina, "login_kestrova", { ok: BEA });
      await dialogo.getByRole("alert").waitFor();
      await pagina.screenshot({ path: join(CAPTURAS, `ajustes-otra-cuenta-${tema}.png`) });
      await pagina.close();
    }
    // a short window: the dialog scrolls inside its 85 %
    const { pagina } = await nav.abrir(guion(), { movimiento: "reduce", tamano: { width: 560, height: 480 } });
    await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
    const dialogo = await abrirConTeclado(pagina);
    const caja = await dialogo.boundingBox();
    assert.ok(caja.height <= 480 * 0.85 + 0.5, `height ${caja.height}`);
    await pagina.screenshot({ path: join(CAPTURAS, "ajustes-estrecha.png") });
    await pagina.close();
  });
});
