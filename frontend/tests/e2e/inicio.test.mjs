// The welcome, sign-in and lock screens of the built page against the scripted page-side runtime, and
// screenshots of the welcome screen kept under build/capturas/ for inspection.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { AJUSTES, guionBase, llamadas, navegador, responder } from "./apoyo.mjs";

const CAPTURAS = resolve(import.meta.dirname, "../../../build/capturas");
const PERSONA = { email: "ana@ejemplo.es", nombre: "Ana" };
const PRODUCTOS = [{ clave: "crm", nombre: "CRM", url: "https://crm.ejemplo.es", icono: null, servicio: "crm" }];

let nav;

before(async () => {
  nav = await navegador();
});

after(async () => {
  await nav?.cerrar();
});

const guionFuera = (cambios = {}) =>
  guionBase({
    sesion_actual: { ok: null },
    aviso_de_sesion: { ok: null },
    enlace_pendiente: { ok: null },
    cerrar_producto: { ok: null },
    productos_de_la_persona: { ok: PRODUCTOS },
    ...cambios,
  });

describe("welcome, sign-in and lock screens", () => {
  it("signs in from the welcome screen: waiting state with cancel, cancelled without a message, then in", async () => {
    const { pagina } = await nav.abrir(guionFuera({ login_kestrova: { espera: true }, cancelar_login: { ok: null } }));
    const entrar = pagina.getByRole("button", { name: "Entrar con Kestrova" });
    await entrar.click();

    const esperando = pagina.getByRole("button", { name: "Esperando al navegador…" });
    await esperando.waitFor();
    assert.equal(await esperando.isDisabled(), true);
    assert.equal(await pagina.getByRole("button", { name: "Entrar con otra cuenta" }).count(), 0);
    assert.deepEqual(await llamadas(pagina, "login_kestrova"), [
      {
        textos: {
          titulo: "Ya puedes volver a Kestrova",
          cuerpo: "Puedes cerrar esta pestaña.",
          error: "No se pudo entrar. Vuelve a Kestrova e inténtalo de nuevo.",
        },
        otraCuenta: false,
      },
    ]);

    await pagina.getByRole("button", { name: "Cancelar" }).click();
    assert.equal((await llamadas(pagina, "cancelar_login")).length, 1);
    await responder(pagina, "login_kestrova", { error: { kind: "cancelado", message: "inicio de sesión cancelado" } });
    await entrar.waitFor();
    assert.equal(await pagina.getByRole("alert").count(), 0);

    await pagina.getByRole("button", { name: "Entrar con otra cuenta" }).click();
    assert.equal((await llamadas(pagina, "login_kestrova")).at(-1).otraCuenta, true);
    await responder(pagina, "login_kestrova", { ok: PERSONA });
    await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
    await pagina.waitForFunction(() => window.__llamadas.some((l) => l.nombre === "productos_de_la_persona"));
    await pagina.close();
  });

  it('the entry document opened by its file name draws the screens of "/"', async () => {
    const { pagina } = await nav.abrir(guionFuera(), { ruta: "/index.html" });
    await pagina.getByRole("button", { name: "Entrar con Kestrova" }).waitFor();
    assert.equal(await pagina.evaluate(() => location.pathname), "/");
    await pagina.close();
  });

  it("shows the text of a failure's kind, and the general text for a kind without one", async () => {
    for (const [tipo, idioma, texto] of [
      ["red", "es-ES", "No se pudo llegar a Kestrova. Revisa tu conexión."],
      ["timeout", "en-US", "Timed out. Try again."],
      ["sin_verificacion", "es-ES", "Algo ha fallado al entrar. Inténtalo de nuevo."],
    ]) {
      const { pagina } = await nav.abrir(guionFuera({ login_kestrova: { error: { kind: tipo, message: "x" } } }), {
        idioma,
      });
      await pagina
        .getByRole("button", { name: idioma === "es-ES" ? "Entrar con Kestrova" : "Sign in with Kestrova" })
        .click();
      assert.equal(await pagina.getByRole("alert").textContent(), texto, tipo);
      await pagina.close();
    }
    // the notice of a forced sign-out, taken once by the first session check
    const { pagina } = await nav.abrir(guionFuera({ aviso_de_sesion: { ok: { motivo: "reentrada", nombre: "CRM" } } }));
    assert.equal(await pagina.getByRole("alert").textContent(), "No hemos podido abrir CRM. Vuelve a entrar.");
    await pagina.close();
  });

  it("a lock at start shows the lock screen and asks for the verification without a click", async () => {
    const { pagina } = await nav.abrir(
      guionFuera({
        sesion_actual: { error: { kind: "bloqueada", message: "bloqueada" } },
        desbloquear: { espera: true },
        cerrar_sesion: { ok: null },
      }),
    );
    await pagina.getByRole("heading", { name: "Kestrova está bloqueada" }).waitFor();
    assert.deepEqual(await llamadas(pagina, "desbloquear"), [{ mensaje: "Verifica que eres tú para abrir Kestrova" }]);
    // a refused verification keeps the lock screen, without a message
    await responder(pagina, "desbloquear", { error: { kind: "bloqueada", message: "verificación rechazada" } });
    await pagina.getByRole("button", { name: "Desbloquear" }).click();
    assert.equal((await llamadas(pagina, "desbloquear")).length, 2);
    assert.equal(await pagina.getByRole("alert").count(), 0);
    await responder(pagina, "desbloquear", { ok: PERSONA });
    await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
    await pagina.close();

    // the other account signs out and forces the account choice at the next sign-in
    const otra = await nav.abrir(
      guionFuera({
        sesion_actual: { error: { kind: "bloqueada", message: "bloqueada" } },
        desbloquear: { espera: true },
        cerrar_sesion: { ok: null },
        login_kestrova: { espera: true },
      }),
    );
    await otra.pagina.getByRole("button", { name: "Entrar con otra cuenta" }).click();
    await otra.pagina.getByRole("button", { name: "Entrar con Kestrova" }).click();
    assert.equal((await llamadas(otra.pagina, "cerrar_sesion")).length, 1);
    assert.equal((await llamadas(otra.pagina, "login_kestrova")).at(-1).otraCuenta, true);
    await otra.pagina.close();
  });

  it("the showcase: chips open and close their panel, tags fill the line, Escape and an outside press clear", async () => {
    const { pagina } = await nav.abrir(guionFuera(), { movimiento: "reduce" });
    const chips = pagina.getByRole("list", { name: "Lo que puedes usar" });
    const nube = pagina.getByRole("list", { name: "Todo lo que puedes hacer" });
    const ayuda = "Toca un producto o una etiqueta para ver qué hace.";
    const linea = pagina.locator("[aria-live=polite]");
    await nube.waitFor();
    // with reduced motion nothing animates: the entrances end at once and the background stays still
    await pagina.waitForFunction(() => getComputedStyle(document.querySelector("h1")).opacity === "1");
    assert.equal(
      await pagina.evaluate(() => document.getAnimations().filter((a) => a.playState === "running").length),
      0,
    );
    assert.deepEqual(await chips.getByRole("button").allTextContents(), [
      "CRM",
      "Tareas",
      "Fichaje",
      "Facturación",
      "Estadísticas",
    ]);
    const cloud = await nube.getByRole("button").allTextContents();
    assert.equal(cloud.length, 26);
    assert.deepEqual(cloud.slice(0, 5), ["Contactos", "Proyectos", "Fichar", "Presupuestos", "Visitas"]);
    assert.deepEqual(cloud.slice(-2), ["Sin conexión", "Escáner"]);

    await chips.getByRole("button", { name: "CRM" }).click();
    const panel = pagina.getByRole("region", { name: "CRM" });
    await panel.waitFor();
    assert.ok((await panel.textContent()).includes("Taller mecánico"));
    assert.ok((await panel.textContent()).includes("+34 soluciones más"));
    await chips.getByRole("button", { name: "Facturación" }).click();
    await pagina.getByRole("region", { name: "Facturación" }).waitFor();
    await panel.waitFor({ state: "detached" });
    await chips.getByRole("button", { name: "Facturación" }).click();
    await pagina.getByRole("region", { name: "Facturación" }).waitFor({ state: "detached" });

    await nube.getByRole("button", { name: "Kiosco" }).click();
    await pagina.getByRole("region", { name: "Fichaje" }).waitFor();
    assert.equal(
      await linea.textContent(),
      "Kiosco · Una tableta en la entrada para que todo el equipo fiche en el mismo sitio.",
    );
    await pagina.keyboard.press("Escape");
    await pagina.getByRole("region", { name: "Fichaje" }).waitFor({ state: "detached" });
    assert.equal(await linea.textContent(), ayuda);

    await nube.getByRole("button", { name: "VERI*FACTU" }).click();
    assert.match(await linea.textContent(), /^VERI\*FACTU · Facturación preparada/);
    await pagina.mouse.click(5, 5);
    await pagina.waitForFunction((t) => document.querySelector("[aria-live=polite]").textContent === t, ayuda);
    // with reduced motion the background does not move
    const manchas = () =>
      pagina.evaluate(() => [...document.querySelectorAll("[data-mancha]")].map((m) => m.getAnimations().length));
    assert.deepEqual(await manchas(), [0, 0, 0]);
    await pagina.close();
  });

  it("keeps screenshots of the welcome screen in both themes and languages, wide and at the minimum size", async () => {
    await mkdir(CAPTURAS, { recursive: true });
    for (const tema of ["claro", "oscuro"]) {
      for (const idioma of ["es-ES", "en-US"]) {
        for (const [ancho, alto] of [
          [1180, 760],
          [420, 560],
        ]) {
          const { pagina } = await nav.abrir(guionFuera({ ajustes_leer: { ok: { ...AJUSTES, tema } } }), {
            idioma,
            tamano: { width: ancho, height: alto },
          });
          await pagina
            .getByRole("list", { name: idioma === "es-ES" ? "Todo lo que puedes hacer" : "Everything you can do" })
            .waitFor();
          await pagina.waitForFunction(
            (oscuro) => document.documentElement.classList.contains("dark") === oscuro,
            tema === "oscuro",
          );
          // the entrances end after about 1.7 s
          await pagina.waitForTimeout(2200);
          const nombre = `bienvenida-${tema}-${idioma.slice(0, 2)}-${ancho}x${alto}.png`;
          await pagina.screenshot({ path: join(CAPTURAS, nombre) });
          // nothing wider than the window
          assert.equal(
            await pagina.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
            true,
            nombre,
          );
          // and with the CRM panel open, scrolled to it
          await pagina.getByRole("button", { name: "CRM", exact: true }).click();
          const panel = pagina.getByRole("region", { name: "CRM" });
          await panel.waitFor();
          await pagina.waitForTimeout(900);
          await panel.scrollIntoViewIfNeeded();
          await pagina.screenshot({ path: join(CAPTURAS, nombre.replace(".png", "-crm.png")) });
          await pagina.close();
        }
      }
    }
  });
});
