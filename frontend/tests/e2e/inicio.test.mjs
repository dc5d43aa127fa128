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

  it("the welcome screen is drawn whole in one step, before any piece it does not show is fetched", async () => {
    // At the first change of the page that holds the tag cloud, note what else is there and what was fetched.
    const vigilar = () => {
      new MutationObserver((_, observador) => {
        if (!document.querySelector('[aria-label="Todo lo que puedes hacer"]')) return;
        observador.disconnect();
        window.__primerDibujo = {
          presentes: ["h1", "img[alt=Kestrova]", '[aria-label="Lo que puedes usar"]']
            .filter((s) => document.querySelector(s))
            .concat(
              [...document.querySelectorAll("button")]
                .map((b) => b.textContent)
                .filter((t) => t.endsWith("Entrar con Kestrova"))
                .map(() => "Entrar con Kestrova"),
            ),
          pedidos: performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname),
        };
      }).observe(document, { childList: true, subtree: true });
    };
    const { pagina } = await nav.abrir(guionFuera(), { antes: (p) => p.addInitScript(vigilar) });
    await pagina.waitForFunction(() => window.__primerDibujo);
    const { presentes, pedidos } = await pagina.evaluate(() => window.__primerDibujo);
    assert.deepEqual(presentes, [
      "h1",
      "img[alt=Kestrova]",
      '[aria-label="Lo que puedes usar"]',
      "Entrar con Kestrova",
    ]);
    const ajenas = pedidos.filter((r) =>
      /\/(rasgos|ConRasgos|PanelesDeServicio|PanelInicio|PantallaBloqueo|CapaDeCarga|en)-/.test(r),
    );
    assert.deepEqual(ajenas, []);

    // The service panel and the motion library come afterwards, and a chip opens its panel.
    await pagina.waitForFunction(() =>
      performance.getEntriesByType("resource").some((e) => /\/PanelesDeServicio-/.test(e.name)),
    );
    await pagina.getByRole("button", { name: "CRM" }).click();
    await pagina.getByRole("region", { name: "CRM" }).waitFor();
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

  it("an error line and the waiting state move nothing: no scroll bar, same button, readable, balanced", async () => {
    await mkdir(CAPTURAS, { recursive: true });
    // The scroller's overflow, the main button's width and text contrast (with the opacity it is drawn
    // at), and the number of words on the error line's last line.
    const medir = (pagina) =>
      pagina.evaluate(() => {
        let desplazable = document.querySelector("h1");
        while (getComputedStyle(desplazable).overflowY !== "auto") desplazable = desplazable.parentElement;
        const boton = document.querySelector("h1 ~ div button");
        const lienzo = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
        const rgb = (color) => {
          lienzo.clearRect(0, 0, 1, 1);
          lienzo.fillStyle = color;
          lienzo.fillRect(0, 0, 1, 1);
          return [...lienzo.getImageData(0, 0, 1, 1).data.slice(0, 3)];
        };
        const luz = (c) =>
          c
            .map((v) => v / 255)
            .map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
            .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
        const [a, b] = [luz(rgb(getComputedStyle(boton).color)), luz(rgb(getComputedStyle(boton).backgroundColor))];
        let opacidad = 1;
        for (let e = boton; e; e = e.parentElement) opacidad *= Number(getComputedStyle(e).opacity);
        let ultimas = null;
        const alerta = document.querySelector("[role=alert]");
        if (alerta) {
          const rango = document.createRange();
          const texto = alerta.firstChild;
          const palabras = [...texto.data.matchAll(/\S+/g)].map((m) => {
            rango.setStart(texto, m.index);
            rango.setEnd(texto, m.index + m[0].length);
            return rango.getBoundingClientRect().top;
          });
          ultimas = palabras.filter((y) => Math.abs(y - Math.max(...palabras)) < 2).length;
        }
        return {
          sobra: desplazable.scrollHeight - desplazable.clientHeight,
          ancho: Math.round(boton.getBoundingClientRect().width),
          contraste: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05),
          opacidad,
          ultimas,
        };
      });
    const abrir = async (guion, tamano, tema = "claro") => {
      const { pagina } = await nav.abrir(guionFuera({ ajustes_leer: { ok: { ...AJUSTES, tema } }, ...guion }), {
        tamano,
      });
      await pagina.getByRole("button", { name: "Entrar con Kestrova" }).waitFor();
      await pagina.waitForTimeout(2200);
      return pagina;
    };
    const ancho = { width: 1180, height: 760 };
    const estrecho = { width: 420, height: 560 };

    const quieta = await abrir({}, ancho);
    const antes = await medir(quieta);
    assert.equal(antes.sobra, 0, "the welcome screen fits 1180×760");
    await quieta.close();

    for (const tipo of ["panel", "caducada", "red"]) {
      const pagina = await abrir({ sesion_actual: { error: { kind: tipo, message: "x" } } }, ancho);
      assert.equal((await medir(pagina)).sobra, 0, `an error line (${tipo}) at 1180×760 needs no scrolling`);
      if (tipo === "panel") await pagina.screenshot({ path: join(CAPTURAS, "bienvenida-error-1180x760.png") });
      await pagina.close();
    }

    for (const tema of ["claro", "oscuro"]) {
      const pagina = await abrir({ login_kestrova: { espera: true } }, ancho, tema);
      await pagina.getByRole("button", { name: "Entrar con Kestrova" }).click();
      await pagina.getByRole("button", { name: "Esperando al navegador…" }).waitFor();
      await pagina.waitForTimeout(400);
      const esperando = await medir(pagina);
      assert.equal(esperando.ancho, antes.ancho, "the waiting button keeps the button's width");
      assert.ok(esperando.contraste >= 4.5 && esperando.opacidad === 1, JSON.stringify(esperando));
      assert.equal(esperando.sobra, 0);
      await pagina.screenshot({ path: join(CAPTURAS, `bienvenida-esperando-${tema}-1180x760.png`) });
      await pagina.close();
    }

    for (const [tipo, nombre] of [
      ["panel", "bienvenida-error-panel-420x560.png"],
      ["caducada", "bienvenida-error-caducada-420x560.png"],
    ]) {
      const pagina = await abrir({ sesion_actual: { error: { kind: tipo, message: "x" } } }, estrecho);
      const { ultimas } = await medir(pagina);
      assert.ok(ultimas >= 2, `the ${tipo} error's last line holds ${ultimas} word(s)`);
      await pagina.screenshot({ path: join(CAPTURAS, nombre) });
      await pagina.close();
    }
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
