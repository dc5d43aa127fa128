// The workspace of the built page against the scripted page-side runtime: routes, the product view's
// calls and their ordering numbers, the palette, the shortcuts, the account menu, the home's states,
// and screenshots of the home, a product page (loading and stopped) and the palette under build/capturas/espacio/.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { RETRASO_DE_LA_CAPA } from "../../src/producto/retraso.mjs";
import { AJUSTES, guionBase, llamadas, navegador, pararReloj, responder } from "./apoyo.mjs";

const CAPTURAS = resolve(import.meta.dirname, "../../../build/capturas/espacio");
const PERSONA = { email: "ana.garcia@ejemplo.es", nombre: "Ana García" };
const producto = (clave, nombre, servicio = null) => ({
  clave,
  nombre,
  url: `https://${clave}.ejemplo.es`,
  icono: null,
  servicio,
});
const PRODUCTOS = [
  producto("crm", "CRM", "crm"),
  producto("tareas", "Tareas", "tareas"),
  producto("facturacion", "Facturación", "facturacion"),
  producto("intranet", "Intranet del equipo"),
];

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
    cerrar_sesion: { ok: null },
    cerrar_producto: { ok: null },
    productos_de_la_persona: { ok: PRODUCTOS },
    catalogo_publico: { ok: [] },
    soluciones_publicas: { ok: [] },
    abrir_producto: { ok: false },
    mover_producto: { ok: null },
    ocultar_producto: { ok: null },
    recargar_producto: { ok: null },
    atras_producto: { ok: null },
    zoom_producto: { ok: null },
    mostrar_calculadora: { ok: null },
    ver_catalogo_en_la_web: { ok: null },
    bloqueo_estado: { ok: { disponible: false, activo: false } },
    "plugin:vista|zoom": { ok: null },
    ...cambios,
  });

// The product calls in the order made, as [name, key or null, ordering number, path or null].
const llamadasDeProducto = (pagina) =>
  pagina.evaluate(() =>
    window.__llamadas
      .filter((l) => ["abrir_producto", "ocultar_producto"].includes(l.nombre))
      .map((l) => [l.nombre, l.args.clave ?? null, l.args.secuencia ?? null, l.args.ruta ?? null]),
  );
const llamadasDeZona = (pagina) =>
  pagina.evaluate(() =>
    window.__llamadas.filter((l) => ["abrir_producto", "mover_producto"].includes(l.nombre)).map((l) => l.args.zona),
  );
const esperarLlamadas = (pagina, nombre, n) =>
  pagina.waitForFunction(([x, k]) => window.__llamadas.filter((l) => l.nombre === x).length >= k, [nombre, n]);
const emitir = (pagina, evento, carga) => pagina.evaluate(([e, c]) => window.__emitir(e, c), [evento, carga]);
const rectangulo = (pagina) =>
  pagina.evaluate(() => {
    const r = document.querySelector("[data-zona-producto]").getBoundingClientRect();
    return { x: r.left, y: r.top, ancho: r.width, alto: r.height };
  });
// A key pressed on the window; answers whether the page stopped the browser's own handling.
const tecla = (pagina, init) =>
  pagina.evaluate((i) => {
    const e = new KeyboardEvent("keydown", { ...i, cancelable: true, bubbles: true });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  }, init);
// Waits until the last rectangle sent is the placeholder's (the clipboard panel's column comes and goes
// while its piece loads).
const asentada = (pagina, factor = 1) =>
  pagina.waitForFunction((f) => {
    const zona = document.querySelector("[data-zona-producto]");
    if (document.querySelector("[data-hueco-portapapeles]") || !zona) return false;
    const r = zona.getBoundingClientRect();
    const z = window.__llamadas.filter((l) => ["abrir_producto", "mover_producto"].includes(l.nombre)).at(-1)
      ?.args.zona;
    return z && z.x === r.left * f && z.y === r.top * f && z.ancho === r.width * f && z.alto === r.height * f;
  }, factor);
// Presses the first product card as a person does, and answers what the page had done by the end of the
// click's dispatch: its open calls, the placeholder's rectangle and the loading screen's text.
const pulsarPrimeraTarjeta = async (pagina) => {
  await pagina.evaluate(() =>
    addEventListener(
      "click",
      () => {
        const hueco = document.querySelector("[data-zona-producto]")?.getBoundingClientRect();
        window.__enElClic = {
          abiertas: window.__llamadas.filter((l) => l.nombre === "abrir_producto").map((l) => l.args),
          hueco: hueco && { x: hueco.left, y: hueco.top, ancho: hueco.width, alto: hueco.height },
          aviso: document.querySelector("[data-zona-producto] [role=status]")?.textContent ?? null,
        };
      },
      { once: true },
    ),
  );
  await pagina.getByRole("region", { name: "Tus productos" }).getByRole("button").first().click();
  return pagina.evaluate(() => window.__enElClic);
};
// Waits until the page has fetched the loading screen's piece by itself (its script and the motion
// features it comes with) and has run it: from then on the screen is drawn in the same turn as the
// product's. The requests are read from a performance observer: a fake clock empties `performance`'s
// lists.
const capaTraida = async (pagina) => {
  const piezas = ["CapaDeCarga", "ConRasgos", "rasgos"].map((n) => `/assets/${n}-[^/]+\\.js$`);
  await pagina.evaluate((patrones) => {
    window.__piezas = new Set();
    new PerformanceObserver((lista) => {
      for (const e of lista.getEntries())
        if (patrones.some((p) => new RegExp(p).test(e.name))) window.__piezas.add(e.name);
    }).observe({ type: "resource", buffered: true });
  }, piezas);
  await pagina.waitForFunction((n) => window.__piezas.size === n, piezas.length, { polling: 50 });
  await pagina.evaluate(async () => {
    await Promise.all([...window.__piezas].map((u) => import(u)));
    // a task after them: what the page chained on their arrival has run
    await new Promise((listo) => {
      const canal = new MessageChannel();
      canal.port1.onmessage = listo;
      canal.port2.postMessage(null);
    });
  });
};
// Resolves after a page timer of `ms` set now and a frame after it: the page's own timers of that delay
// set before it have fired, and what they changed is drawn.
const trasTemporizador = (pagina, ms) =>
  pagina.evaluate(
    (t) => new Promise((listo) => setTimeout(() => requestAnimationFrame(() => setTimeout(listo)), t)),
    ms,
  );
const ruta = (pagina) => pagina.evaluate(() => location.pathname + location.search);
const irA = (pagina, destino) =>
  pagina.evaluate((d) => {
    history.pushState({}, "", d);
    dispatchEvent(new PopStateEvent("popstate"));
  }, destino);

describe("workspace", () => {
  it("opens, hides and reopens the product view with one rising ordering number, and every new route's path", async () => {
    const { pagina } = await nav.abrir(guionDentro(), { ruta: "/p/crm?ruta=%2Fcontactos%2F5", movimiento: "reduce" });
    await esperarLlamadas(pagina, "abrir_producto", 1);
    const [primera] = await llamadas(pagina, "abrir_producto");
    assert.deepEqual(
      { ...primera, zona: null, agente: typeof primera.agente },
      { clave: "crm", zona: null, oscuro: false, agente: "string", ruta: "/contactos/5", secuencia: 1 },
    );
    // under the 44 px top bar, from the left edge; the view follows the placeholder from there
    assert.deepEqual([primera.zona.x, primera.zona.y], [0, 44]);
    await asentada(pagina);
    await pagina.getByText("Abriendo CRM…").waitFor();
    assert.equal(await pagina.getByRole("button", { name: "CRM", exact: true }).getAttribute("aria-current"), "page");

    // the palette covers the product: one hide; closing it: one open, without the path
    await pagina.keyboard.press("Control+k");
    await pagina.getByRole("dialog").waitFor();
    await pagina.keyboard.press("Escape");
    await esperarLlamadas(pagina, "abrir_producto", 2);
    // another product: the hide takes its number before the new open; the screen stays, only its key changes
    await pagina.evaluate(() => (window.__hueco = document.querySelector("[data-zona-producto]")));
    await pagina.getByRole("button", { name: "Tareas", exact: true }).click();
    await esperarLlamadas(pagina, "abrir_producto", 3);
    await pagina.getByText("Abriendo Tareas…").waitFor();
    assert.ok(await pagina.evaluate(() => document.querySelector("[data-zona-producto]") === window.__hueco));
    // a link into another product while one is open keeps its path; a link into the open one too
    await emitir(pagina, "abrir-producto", { clave: "crm", ruta: "/contactos/9" });
    await esperarLlamadas(pagina, "abrir_producto", 4);
    await emitir(pagina, "abrir-producto", { clave: "crm", ruta: "/empresas" });
    await esperarLlamadas(pagina, "abrir_producto", 5);
    // taken, a path leaves the route's entry
    await pagina.waitForFunction(() => location.pathname + location.search === "/p/crm");
    // the same product again without a path changes nothing
    await pagina.getByRole("button", { name: "CRM", exact: true }).click();
    await pagina.getByRole("button", { name: "Inicio" }).click();
    await esperarLlamadas(pagina, "ocultar_producto", 4);
    assert.deepEqual(await llamadasDeProducto(pagina), [
      ["abrir_producto", "crm", 1, "/contactos/5"],
      ["ocultar_producto", null, 2, null],
      ["abrir_producto", "crm", 3, null],
      ["ocultar_producto", null, 4, null],
      ["abrir_producto", "tareas", 5, null],
      ["ocultar_producto", null, 6, null],
      ["abrir_producto", "crm", 7, "/contactos/9"],
      ["abrir_producto", "crm", 8, "/empresas"],
      ["ocultar_producto", null, 9, null],
    ]);
    await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();

    // any other path: an empty content area
    await irA(pagina, "/otra/cosa");
    await pagina.waitForFunction(() => document.querySelector("main").childElementCount === 0);
    await pagina.close();
  });

  it("a path applies once: the page loaded again on the route a link brought opens the product as its view is", async () => {
    const { pagina } = await nav.abrir(guionDentro(), { ruta: "/p/crm?ruta=%2Fcontactos%2F5", movimiento: "reduce" });
    await esperarLlamadas(pagina, "abrir_producto", 1);
    await pagina.waitForFunction(() => location.pathname + location.search === "/p/crm");
    await pagina.reload();
    await esperarLlamadas(pagina, "abrir_producto", 1);
    // and back to the entry of a link taken while another product was open
    await emitir(pagina, "abrir-producto", { clave: "tareas", ruta: "/hoy" });
    await esperarLlamadas(pagina, "abrir_producto", 2);
    await pagina.getByRole("button", { name: "CRM", exact: true }).click();
    await esperarLlamadas(pagina, "abrir_producto", 3);
    await pagina.goBack();
    await esperarLlamadas(pagina, "abrir_producto", 4);
    assert.deepEqual(
      (await llamadasDeProducto(pagina)).filter((l) => l[0] === "abrir_producto").map((l) => [l[1], l[3]]),
      [
        ["crm", null],
        ["tareas", "/hoy"],
        ["crm", null],
        ["tareas", null],
      ],
    );
    await pagina.close();
  });

  it("a key to another product hides and opens the views before the page draws that product", async () => {
    const { pagina } = await nav.abrir(guionDentro({ abrir_producto: { ok: true } }), {
      ruta: "/p/crm",
      movimiento: "reduce",
    });
    await esperarLlamadas(pagina, "abrir_producto", 1);
    await asentada(pagina);
    // what the page showed when each call went out; whether it ever drew the loading screen
    await pagina.evaluate(() => {
      const runtime = window.__kestrova;
      const invocar = runtime.invocar;
      window.__dibujado = [];
      window.__capa = false;
      new MutationObserver(() => {
        window.__capa ||= document.querySelector("[data-zona-producto] [role=status]") !== null;
      }).observe(document.body, { childList: true, subtree: true });
      runtime.invocar = (nombre, args) => {
        if (nombre.endsWith("_producto"))
          window.__dibujado.push([nombre, document.querySelector('nav [aria-current="page"]')?.textContent ?? null]);
        return invocar(nombre, args);
      };
    });
    await pagina.keyboard.press("Control+3");
    await esperarLlamadas(pagina, "abrir_producto", 2);
    await pagina
      .getByRole("button", { name: "Tareas", exact: true })
      .and(pagina.locator("[aria-current=page]"))
      .waitFor();
    assert.deepEqual(await pagina.evaluate(() => window.__dibujado), [
      ["ocultar_producto", "CRM"],
      ["abrir_producto", "CRM"],
    ]);
    // a live view, showing at once: no loading screen once its entrance delay has passed, no motion left behind
    await trasTemporizador(pagina, RETRASO_DE_LA_CAPA * 1000);
    assert.deepEqual(await pagina.evaluate(() => [window.__capa, document.getAnimations().length]), [false, 0]);
    assert.deepEqual((await llamadasDeProducto(pagina)).slice(1), [
      ["ocultar_producto", null, 2, null],
      ["abrir_producto", "tareas", 3, null],
    ]);
    // a route with a path into another product takes it with that open, once
    await emitir(pagina, "abrir-producto", { clave: "crm", ruta: "/contactos/9" });
    await esperarLlamadas(pagina, "abrir_producto", 3);
    await pagina.waitForTimeout(100);
    assert.deepEqual((await llamadasDeProducto(pagina)).slice(3), [
      ["ocultar_producto", null, 4, null],
      ["abrir_producto", "crm", 5, "/contactos/9"],
    ]);
    await pagina.close();
  });

  it("the signed-in home fetches the loading screen once drawn, with no frame to wait for: the first press draws it and opens in its own event", async () => {
    // no animation frame comes, as in WebKit for a while when the home is first drawn
    const { pagina, scripts } = await nav.abrir(guionDentro(), {
      movimiento: "reduce",
      antes: (p) => p.addInitScript(() => (window.requestAnimationFrame = () => 0)),
    });
    const tarjetas = pagina.getByRole("region", { name: "Tus productos" }).getByRole("button");
    await tarjetas.first().waitFor();
    // polled on a timer: the page's animation frames are the ones stopped above
    await pagina.waitForFunction(
      () => performance.getEntriesByType("resource").some((e) => /\/assets\/CapaDeCarga-[^/]+\.js$/.test(e.name)),
      null,
      { polling: 50 },
    );
    assert.ok(scripts.some((s) => s.startsWith("/assets/CapaDeCarga-")));
    await pagina.waitForTimeout(100);
    const enElClic = await pulsarPrimeraTarjeta(pagina);
    assert.deepEqual([enElClic.abiertas.map((a) => a.clave), enElClic.aviso], [["crm"], "Abriendo CRM…"]);
    await pagina.close();
  });

  it("a press opens the product in its own event while what the home fetches after drawing has not arrived", async () => {
    // every script asked for once the home's cards are there is held until released
    const retenidas = [];
    let soltar = false;
    const { pagina } = await nav.abrir(guionDentro(), {
      movimiento: "reduce",
      antes: (p) =>
        p.route("**/*.js", async (r) => {
          const dibujado = await p
            .evaluate(() => document.querySelector('[aria-label="Tus productos"] button') !== null)
            .catch(() => false);
          if (dibujado && !soltar) retenidas.push(r);
          else await r.continue();
        }),
    });
    await pagina.getByRole("region", { name: "Tus productos" }).getByRole("button").first().waitFor();
    const enElClic = await pulsarPrimeraTarjeta(pagina);
    assert.deepEqual(
      enElClic.abiertas.map((a) => [a.clave, a.zona]),
      [["crm", enElClic.hueco]],
    );
    assert.ok(enElClic.hueco.ancho > 0 && enElClic.hueco.alto > 0);
    assert.equal(enElClic.aviso, null);
    // the loading screen appears once its piece arrives
    soltar = true;
    for (const r of retenidas.splice(0)) await r.continue();
    await pagina.getByText("Abriendo CRM…").waitFor();
    await pagina.close();
  });

  it("every way to a product opens it before the home is taken down; the product screen takes that open", async () => {
    const { pagina } = await nav.abrir(guionDentro({ abrir_producto: { ok: true } }), { movimiento: "reduce" });
    const tarjetas = pagina.getByRole("region", { name: "Tus productos" }).getByRole("button");
    await tarjetas.first().waitFor();
    // for each open call: whether the home's cards were still in the document when it was sent
    await pagina.evaluate(() => {
      window.__conInicio = [];
      const invocar = window.__kestrova.invocar;
      window.__kestrova.invocar = (nombre, args) => {
        if (nombre === "abrir_producto")
          window.__conInicio.push(!!document.querySelector('[aria-label="Tus productos"]'));
        return invocar(nombre, args);
      };
    });
    const maneras = [
      ["card", () => tarjetas.first().click(), "crm", null],
      [
        "navigation",
        () => pagina.getByRole("navigation").getByRole("button", { name: "Tareas" }).click(),
        "tareas",
        null,
      ],
      ["key", () => tecla(pagina, { key: "4", ctrlKey: true }), "facturacion", null],
      [
        "palette",
        async () => {
          await pagina.keyboard.press("Control+k");
          await pagina.getByRole("dialog").waitFor();
          await pagina.keyboard.type("intranet");
          await pagina.keyboard.press("Enter");
        },
        "intranet",
        null,
      ],
      ["link", () => emitir(pagina, "abrir-producto", { clave: "crm", ruta: "/contactos/5" }), "crm", "/contactos/5"],
    ];
    for (const [manera, hacer, clave, camino] of maneras) {
      await pagina.evaluate(() => (window.__llamadas.length = 0));
      await hacer();
      await pagina.locator("[data-zona-producto]").waitFor();
      await asentada(pagina);
      await pagina.evaluate(() => new Promise((listo) => setTimeout(listo, 50)));
      const visto = await pagina.evaluate(() => ({
        conInicio: window.__conInicio.splice(0),
        llamadas: window.__llamadas
          .filter((l) => ["abrir_producto", "ocultar_producto"].includes(l.nombre))
          .map((l) => [l.nombre, l.args.clave ?? null, l.args.ruta ?? null]),
        aviso: document.querySelector("[data-zona-producto] [role=status]") !== null,
      }));
      // one open, sent as the page moved; its answer (showing) is the screen's: no loading screen
      assert.deepEqual(
        visto,
        { conInicio: [true], llamadas: [["abrir_producto", clave, camino]], aviso: false },
        manera,
      );
      await pagina.getByRole("button", { name: "Inicio" }).click();
      await tarjetas.first().waitFor();
    }
    await pagina.close();
  });

  it("moves the view once per frame and only when its area changed; at interface zoom 1.25 the area is scaled by it", async () => {
    const { pagina } = await nav.abrir(guionDentro(), { ruta: "/p/crm", tamano: { width: 1180, height: 760 } });
    await esperarLlamadas(pagina, "abrir_producto", 1);
    await asentada(pagina);
    const antes = (await llamadas(pagina, "mover_producto")).length;
    // ten resize events within one frame, with the same rectangle: nothing is sent
    await pagina.evaluate(async () => {
      for (let i = 0; i < 10; i++) dispatchEvent(new Event("resize"));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    });
    assert.equal(
      (await llamadas(pagina, "mover_producto")).length,
      antes,
      JSON.stringify(await llamadasDeZona(pagina)),
    );
    await pagina.setViewportSize({ width: 1000, height: 700 });
    await esperarLlamadas(pagina, "mover_producto", antes + 1);
    await pagina.waitForTimeout(200);
    const movidas = await llamadas(pagina, "mover_producto");
    assert.equal(movidas.length, antes + 1);
    assert.deepEqual(movidas.at(-1).zona, await rectangulo(pagina));
    await pagina.close();

    // the interface zoom: the main view's zoom is set, and the area goes out in its physical pixels
    const ampliada = await nav.abrir(guionDentro({ ajustes_leer: { ok: { ...AJUSTES, zoomUi: 1.25 } } }), {
      ruta: "/p/crm",
    });
    await ampliada.pagina.waitForFunction(() =>
      window.__llamadas.some((l) => l.nombre === "plugin:vista|zoom" && l.args.factor === 1.25),
    );
    // the last rectangle sent is the placeholder's CSS rectangle times 1.25
    await asentada(ampliada.pagina, 1.25);
    await ampliada.pagina.close();
  });

  it("waiting: an open answered true shows the product at once; else the loading screen until its event, slow at 8 s, offline, back online", async () => {
    const inmediata = await nav.abrir(guionDentro({ abrir_producto: { ok: true } }), { ruta: "/p/tareas" });
    await esperarLlamadas(inmediata.pagina, "abrir_producto", 1);
    await inmediata.pagina.waitForFunction(() => !document.querySelector("[data-zona-producto] [role=status]"));
    await inmediata.pagina.close();

    // the screen's seconds count on a clock that moves only with the test: the product is opened from the
    // home once the clock has stopped, with the loading screen's piece already there
    const { pagina } = await nav.abrir(guionDentro(), { movimiento: "reduce", antes: (p) => p.clock.install() });
    await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
    await capaTraida(pagina);
    await pararReloj(pagina);
    await irA(pagina, "/p/crm");
    const estado = pagina.locator("[data-zona-producto] [role=status]");
    await pagina.getByText("Abriendo CRM…").waitFor();
    await emitir(pagina, "producto-listo", "tareas");
    await pagina.clock.runFor(7000);
    assert.equal(await pagina.getByText("Abriendo CRM…").count(), 1);
    await pagina.clock.runFor(1000);
    await pagina.getByText("CRM está tardando más de lo normal").waitFor();
    await pagina.getByText("Puede ser tu conexión o el servicio. Puedes esperar o reintentar.").waitFor();
    await pagina.getByRole("button", { name: "Reintentar" }).click();
    assert.equal((await llamadas(pagina, "recargar_producto")).length, 1);
    await pagina.clock.runFor(1000);
    assert.equal(await pagina.getByText("CRM está tardando más de lo normal").count(), 1);
    await pagina.clock.resume();

    await pagina.evaluate(() => dispatchEvent(new Event("offline")));
    await estado.getByText("Sin conexión").waitFor();
    await estado.getByText("Comprueba tu conexión a internet; se reintentará solo al volver.").waitFor();
    await pagina.getByRole("banner").getByText("Sin conexión").waitFor();
    await pagina.evaluate(() => dispatchEvent(new Event("online")));
    await pagina.getByText("CRM está tardando más de lo normal").waitFor();
    assert.equal((await llamadas(pagina, "recargar_producto")).length, 2);
    assert.equal(await pagina.getByRole("banner").getByText("Sin conexión").count(), 0);

    await emitir(pagina, "producto-listo", "crm");
    await estado.waitFor({ state: "detached" });
    await pagina.evaluate(() => {
      dispatchEvent(new Event("offline"));
      dispatchEvent(new Event("online"));
    });
    await pagina.clock.runFor(100);
    assert.equal((await llamadas(pagina, "recargar_producto")).length, 2);
    await pagina.close();
  });

  it("a key without a product: loading while the list loads, then not available, no product call; the account product opens with none", async () => {
    const { pagina } = await nav.abrir(guionDentro({ productos_de_la_persona: { espera: true } }), { ruta: "/p/nada" });
    await pagina.getByText("Cargando").waitFor();
    await responder(pagina, "productos_de_la_persona", { ok: [] });
    await pagina.getByText("Este producto no está disponible en tu espacio.").waitFor();
    assert.equal((await llamadas(pagina, "abrir_producto")).length, 0);
    await irA(pagina, "/p/cuenta-eliminar");
    await pagina.getByText("Abriendo Cuenta…").waitFor();
    assert.deepEqual(
      (await llamadas(pagina, "abrir_producto")).map((a) => [a.clave, a.secuencia]),
      [["cuenta-eliminar", 1]],
    );
    assert.equal(await pagina.locator("nav [aria-current=page]").count(), 0);
    await pagina.getByRole("button", { name: "Atrás" }).click();
    assert.equal((await llamadas(pagina, "atras_producto")).length, 1);
    await pagina.close();
  });

  it("a key holding a slash, a question mark or a space is one segment of the route: it opens and marks its button", async () => {
    const raras = [producto("a/b", "Barra"), producto("c?d", "Pregunta"), producto("e f", "Espacio")];
    const { pagina } = await nav.abrir(guionDentro({ productos_de_la_persona: { ok: raras } }), {
      movimiento: "reduce",
    });
    for (const [i, p] of raras.entries()) {
      const boton = pagina.getByRole("button", { name: p.nombre, exact: true });
      await boton.click();
      await esperarLlamadas(pagina, "abrir_producto", i + 1);
      assert.equal((await llamadas(pagina, "abrir_producto"))[i].clave, p.clave);
      assert.equal(await ruta(pagina), "/p/" + encodeURIComponent(p.clave));
      assert.equal(await boton.getAttribute("aria-current"), "page");
      await pagina.getByText(`Abriendo ${p.nombre}…`).waitFor();
    }
    // the same route typed by hand (or read again after a reload)
    await irA(pagina, "/p/a%2Fb");
    await esperarLlamadas(pagina, "abrir_producto", 4);
    assert.equal((await llamadas(pagina, "abrir_producto"))[3].clave, "a/b");
    await pagina.close();
  });

  it("the palette with the keyboard: filter, selection, running an item, the empty text; no sign-out while signed out", async () => {
    const { pagina } = await nav.abrir(guionDentro(), { movimiento: "reduce" });
    await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
    await pagina.keyboard.press("Control+k");
    const caja = pagina.getByRole("combobox");
    await caja.waitFor();
    assert.equal(await caja.evaluate((el) => el === document.activeElement), true);
    const opciones = pagina.getByRole("option");
    const textos = () => opciones.locator("span:first-of-type").allTextContents();
    assert.deepEqual(await textos(), [
      "Inicio",
      "CRM",
      "Tareas",
      "Facturación",
      "Intranet del equipo",
      "Ajustes",
      "Abrir portapapeles",
      "Abrir calculadora rápida",
      "Abrir documentos recientes",
      "Cerrar sesión",
    ]);
    const elegida = () => pagina.locator("[role=option][aria-selected=true] span:first-of-type").textContent();
    assert.equal(await elegida(), "Inicio");
    await pagina.keyboard.press("ArrowUp");
    assert.equal(await elegida(), "Inicio");
    for (let i = 0; i < 12; i++) await pagina.keyboard.press("ArrowDown");
    assert.equal(await elegida(), "Cerrar sesión");
    await caja.pressSequentially("  CAL ");
    assert.deepEqual(await textos(), ["Abrir calculadora rápida"]);
    assert.equal(await elegida(), "Abrir calculadora rápida");
    await pagina.keyboard.press("Enter");
    await caja.waitFor({ state: "detached" });
    assert.deepEqual(await llamadas(pagina, "mostrar_calculadora"), [{ titulo: "Calculadora rápida" }]);

    // opened again: empty query; nothing matches; pointing selects, a click runs
    await pagina.getByRole("button", { name: "Buscar" }).click();
    assert.equal(await caja.inputValue(), "");
    await caja.fill("zzz «");
    await pagina.getByText("Nada coincide con «zzz «»").waitFor();
    await caja.fill("ta");
    await opciones.filter({ hasText: "Tareas" }).hover();
    assert.equal(await elegida(), "Tareas");
    await opciones.filter({ hasText: "Tareas" }).click();
    await caja.waitFor({ state: "detached" });
    assert.equal(await ruta(pagina), "/p/tareas");
    // the backdrop closes it; command + K toggles, with ⌘ too
    await pagina.keyboard.press("Meta+k");
    await caja.waitFor();
    await pagina.mouse.click(5, 700);
    await caja.waitFor({ state: "detached" });
    await pagina.keyboard.press("Control+Shift+K");
    await caja.waitFor();
    await pagina.keyboard.press("Control+k");
    await caja.waitFor({ state: "detached" });
    await pagina.close();

    const fuera = await nav.abrir(guionDentro({ sesion_actual: { ok: null } }));
    await fuera.pagina.getByRole("button", { name: "Entrar con Kestrova" }).waitFor();
    await fuera.pagina.keyboard.press("Control+k");
    await fuera.pagina.getByRole("combobox").waitFor();
    assert.equal(await fuera.pagina.getByRole("option").count(), 5);
    assert.equal(await fuera.pagina.getByRole("option", { name: /Cerrar sesión/ }).count(), 0);
    await fuera.pagina.close();
  });

  it("shortcuts: command + digit goes home or to a product, or is left to the browser; command + , opens the settings; zoom keys", async () => {
    // saves stay unanswered: the scripted answer would put back the defaults
    const guion = guionDentro({
      productos_de_la_persona: { ok: PRODUCTOS.slice(0, 3) },
      ajustes_guardar: { espera: true },
    });
    const { pagina } = await nav.abrir(guion, {
      tamano: { width: 800, height: 600 },
    });
    await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
    assert.equal(await tecla(pagina, { key: "3", ctrlKey: true }), true);
    assert.equal(await ruta(pagina), "/p/tareas");
    assert.equal(await tecla(pagina, { key: "5", ctrlKey: true }), false);
    assert.equal(await tecla(pagina, { key: "3", ctrlKey: true, shiftKey: true }), false);
    assert.equal(await ruta(pagina), "/p/tareas");

    // on a product at 800 px the automatic zoom is 0.67; command + "-" twice stops at 0.5
    const grupo = pagina.getByRole("group", { name: "Zoom de los productos" });
    await pagina.waitForFunction(() =>
      window.__llamadas.some((l) => l.nombre === "zoom_producto" && l.args.zoom === 0.67),
    );
    assert.equal(await grupo.textContent(), "67 %");
    assert.equal(await tecla(pagina, { key: "-", ctrlKey: true }), true);
    await tecla(pagina, { key: "-", metaKey: true });
    assert.equal(await grupo.textContent(), "50 %");
    await pagina.getByRole("button", { name: "Acercar" }).click();
    assert.equal(await grupo.textContent(), "67 %");
    await pagina.waitForFunction(() =>
      window.__llamadas.some((l) => l.nombre === "ajustes_guardar" && l.args.ajustes.zoomProductos === 0.67),
    );
    await pagina.getByRole("button", { name: "Acercar" }).click();
    assert.equal(await grupo.textContent(), "75 %");
    await pagina.getByTitle("Automático (clic para volver)").click();
    await pagina.waitForFunction(
      () => window.__llamadas.filter((l) => l.nombre === "zoom_producto").at(-1).args.zoom === 0.67,
    );

    // command + , covers the product with the settings
    const ocultas = (await llamadas(pagina, "ocultar_producto")).length;
    assert.equal(await tecla(pagina, { key: ",", ctrlKey: true }), true);
    await esperarLlamadas(pagina, "ocultar_producto", ocultas + 1);

    assert.equal(await tecla(pagina, { key: "1", ctrlKey: true }), true);
    assert.equal(await ruta(pagina), "/");
    await pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
    // elsewhere the keys change the interface zoom
    await tecla(pagina, { key: "=", ctrlKey: true });
    await pagina.waitForFunction(() =>
      window.__llamadas.some((l) => l.nombre === "plugin:vista|zoom" && l.args.factor === 1.1),
    );
    await tecla(pagina, { key: "0", ctrlKey: true });
    await pagina.waitForFunction(
      () => window.__llamadas.filter((l) => l.nombre === "plugin:vista|zoom").at(-1).args.factor === 1,
    );
    await pagina.close();

    const cuatro = await nav.abrir(guionDentro());
    await cuatro.pagina.getByRole("heading", { name: /, Ana$/ }).waitFor();
    assert.equal(await tecla(cuatro.pagina, { key: "5", ctrlKey: true }), true);
    assert.equal(await ruta(cuatro.pagina), "/p/intranet");
    await cuatro.pagina.close();
  });

  it("the account menu hides the product while open, asks for the lock state each time, and shows the switch only where available", async () => {
    const { pagina } = await nav.abrir(guionDentro(), { ruta: "/p/crm" });
    await esperarLlamadas(pagina, "abrir_producto", 1);
    const cuenta = pagina.getByRole("button", { name: "Cuenta" });
    await cuenta.click();
    const menu = pagina.getByRole("menu");
    await menu.getByText(PERSONA.email).waitFor();
    assert.deepEqual(await menu.getByRole("menuitem").allTextContents(), ["Ajustes", "Cerrar sesión"]);
    assert.equal(await menu.getByRole("menuitemcheckbox").count(), 0);
    await pagina.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    await cuenta.click();
    await menu.waitFor();
    await pagina.mouse.click(600, 400);
    await menu.waitFor({ state: "detached" });
    await esperarLlamadas(pagina, "abrir_producto", 3);
    assert.deepEqual(await llamadasDeProducto(pagina), [
      ["abrir_producto", "crm", 1, null],
      ["ocultar_producto", null, 2, null],
      ["abrir_producto", "crm", 3, null],
      ["ocultar_producto", null, 4, null],
      ["abrir_producto", "crm", 5, null],
    ]);
    assert.equal((await llamadas(pagina, "bloqueo_estado")).length, 2);
    // signing out on a product's route goes to the welcome screen
    await cuenta.click();
    await menu.getByRole("menuitem", { name: "Cerrar sesión" }).click();
    await pagina.getByRole("button", { name: "Entrar con Kestrova" }).waitFor();
    assert.equal(await ruta(pagina), "/");
    await pagina.close();

    const conBloqueo = await nav.abrir(
      guionDentro({ bloqueo_estado: { ok: { disponible: true, activo: false } }, fijar_bloqueo: { espera: true } }),
    );
    const p = conBloqueo.pagina;
    await p.getByRole("heading", { name: /, Ana$/ }).waitFor();
    await p.getByRole("button", { name: "Cuenta" }).click();
    const interruptor = p.getByRole("menuitemcheckbox", { name: "Pedir huella, cara o PIN al abrir" });
    await interruptor.waitFor();
    assert.equal(await interruptor.getAttribute("aria-checked"), "false");
    await interruptor.click();
    assert.deepEqual(await llamadas(p, "fijar_bloqueo"), [
      { activar: true, mensaje: "Verifica que eres tú para abrir Kestrova" },
    ]);
    await responder(p, "fijar_bloqueo", { ok: true });
    await p.waitForFunction(() => document.querySelector("[role=menuitemcheckbox]")?.ariaChecked === "true");
    // a refused verification leaves the switch as it was
    await interruptor.click();
    await responder(p, "fijar_bloqueo", { error: { kind: "bloqueada", message: "rechazada" } });
    await p.waitForTimeout(50);
    assert.equal(await interruptor.getAttribute("aria-checked"), "true");
    assert.deepEqual((await llamadas(p, "fijar_bloqueo")).at(-1).activar, false);
    await p.getByRole("menuitem", { name: "Cerrar sesión" }).click();
    await p.getByRole("button", { name: "Entrar con Kestrova" }).waitFor();
    await p.close();
  });

  it("the navigation folds to icons when the names do not fit and unfolds when the window grows", async () => {
    const largos = [
      "Gestión comercial del norte",
      "Proyectos y tareas del equipo",
      "Facturación y cobros",
      "Intranet",
    ].map((nombre, i) => producto("p" + i, nombre));
    const { pagina } = await nav.abrir(guionDentro({ productos_de_la_persona: { ok: largos } }), {
      tamano: { width: 1000, height: 760 },
    });
    const barra = pagina.getByRole("navigation", { name: "Productos" });
    const texto = (n) => pagina.evaluate((i) => document.querySelector(`nav button:nth-child(${i})`).textContent, n);
    await barra.getByRole("button", { name: "Proyectos y tareas del equipo", exact: true }).waitFor();
    await pagina.waitForFunction(() => document.querySelector("nav button:nth-child(3)").textContent === "");
    await pagina.setViewportSize({ width: 1800, height: 760 });
    await pagina.waitForFunction(
      () => document.querySelector("nav button:nth-child(3)").textContent === "Proyectos y tareas del equipo",
    );
    await pagina.setViewportSize({ width: 900, height: 760 });
    await pagina.waitForFunction(() => document.querySelector("nav button:nth-child(3)").textContent === "");
    assert.equal(await texto(1), "");
    assert.equal(
      await barra.getByRole("button", { name: "Proyectos y tareas del equipo", exact: true }).getAttribute("title"),
      "Proyectos y tareas del equipo",
    );
    await pagina.close();
  });

  it("the top bar from the minimum width: account and search in the window, the current product in view, a cut row fades", async () => {
    const carpeta = join(CAPTURAS, "../barra");
    await mkdir(carpeta, { recursive: true });
    for (const tema of ["claro", "oscuro"]) {
      const { pagina } = await nav.abrir(
        guionDentro({
          ajustes_leer: { ok: { ...AJUSTES, tema } },
          anotar_registro: { ok: null },
          "plugin:actualizador|buscar": { ok: { id: 3, version: "43.1.0", fecha: "", notas: "", bruto: {} } },
          // the longest label of the update button
          "plugin:actualizador|descargar": { error: "the package signature does not verify against the public key" },
        }),
        {
          ruta: "/p/intranet",
          movimiento: "reduce",
          tamano: { width: 1180, height: 600 },
          antes: (p) => p.clock.install(),
        },
      );
      await esperarLlamadas(pagina, "abrir_producto", 1);
      await pagina.clock.runFor(5000);
      await pagina.locator('button[data-fase="fallo"]').waitFor();
      await emitir(pagina, "descarga-terminada", {
        nombre: "informe-trimestral-de-ventas.pdf",
        ok: true,
        bloqueada: false,
      });
      await pagina.getByRole("button", { name: "Mostrar en carpeta" }).waitFor();
      for (const ancho of [420, 640, 800, 1180]) {
        await pagina.setViewportSize({ width: ancho, height: 600 });
        let estado;
        for (let i = 0; i < 50; i++) {
          estado = await pagina.evaluate(() => {
            const fila = document.querySelector("header > div");
            const navegacion = document.querySelector('nav[aria-label="Productos"]');
            const r = (el) => el.getBoundingClientRect();
            const enVentana = (el) => r(el).width > 0 && r(el).left >= 0 && r(el).right <= innerWidth;
            const actual = r(navegacion.querySelector("[aria-current=page]"));
            const n = r(navegacion);
            const antes = navegacion.scrollLeft > 1;
            const despues = navegacion.scrollLeft + navegacion.clientWidth < navegacion.scrollWidth - 1;
            return {
              desborda: fila.scrollWidth > fila.clientWidth,
              cuenta: enVentana(document.querySelector('button[aria-label="Cuenta"]')),
              buscar: enVentana(document.querySelector('button[aria-label="Buscar"]')),
              actualizacion: enVentana(document.querySelector("button[data-fase]")),
              // the current button inside the row's room, clear of a fade
              actual:
                actual.left >= n.left + (antes ? 28 : 0) - 0.5 && actual.right <= n.right - (despues ? 28 : 0) + 0.5,
              fundidos:
                antes === !!document.querySelector("[data-corte=antes]") &&
                despues === !!document.querySelector("[data-corte=despues]"),
            };
          });
          if (
            !estado.desborda &&
            estado.cuenta &&
            estado.buscar &&
            estado.actualizacion &&
            estado.actual &&
            estado.fundidos
          )
            break;
          await pagina.waitForTimeout(50);
        }
        assert.deepEqual(
          estado,
          { desborda: false, cuenta: true, buscar: true, actualizacion: true, actual: true, fundidos: true },
          `${ancho} px, ${tema}`,
        );
        await pagina.screenshot({
          path: join(carpeta, `barra-${ancho}-${tema}.png`),
          clip: { x: 0, y: 0, width: ancho, height: 96 },
        });
      }
      // at the minimum width the row of five buttons is cut, and says so
      await pagina.setViewportSize({ width: 420, height: 600 });
      await pagina.locator("[data-corte]").first().waitFor();
      await pagina.close();
    }
  });

  it("a cut edge's fade lies on the scrolling area's edge; its chevron pages the row to either end at every width", async () => {
    const { pagina } = await nav.abrir(
      guionDentro({
        productos_de_la_persona: { ok: [...PRODUCTOS, ...["a", "b", "c", "d"].map((c) => producto(c, "Extra " + c))] },
        "plugin:actualizador|buscar": { ok: { id: 3, version: "43.1.0", fecha: "", notas: "", bruto: {} } },
      }),
      { ruta: "/p/crm", movimiento: "reduce", tamano: { width: 420, height: 600 } },
    );
    await pagina.locator("button[data-fase]").waitFor();
    const barra = pagina.getByRole("navigation", { name: "Productos" });
    // Once the fades shown match the row's scroll: their offsets from the area's edges (their widths when on
    // them), the scroll, a page's step, and which buttons lie wholly in the room clear of the fades.
    const medir = async () => {
      await pagina.waitForFunction(() => {
        const a = document.querySelector('nav[aria-label="Productos"]');
        return (
          a.scrollLeft > 1 === !!document.querySelector("[data-corte=antes]") &&
          a.scrollLeft + a.clientWidth < a.scrollWidth - 1 === !!document.querySelector("[data-corte=despues]")
        );
      });
      return pagina.evaluate(() => {
        const area = document.querySelector('nav[aria-label="Productos"]');
        const n = area.getBoundingClientRect();
        const fundido = (lado) => {
          const f = document.querySelector(`[data-corte=${lado}]`)?.getBoundingClientRect();
          if (!f) return null;
          const borde = lado === "antes" ? f.left - n.left : n.right - f.right;
          return [borde, f.top - n.top, n.bottom - f.bottom].every((d) => Math.abs(d) < 0.5) ? f.width : "fuera";
        };
        const antes = fundido("antes");
        const despues = fundido("despues");
        const claros = [...area.querySelectorAll("button")]
          .filter((b) => {
            const r = b.getBoundingClientRect();
            return r.left >= n.left + (antes ? 28 : 0) - 0.5 && r.right <= n.right - (despues ? 28 : 0) + 0.5;
          })
          .map((b) => b.title);
        return { antes, despues, claros, x: area.scrollLeft, paso: area.clientWidth - 56 };
      });
    };
    // Presses one side's chevron until that edge is not cut: each press a page, the last one at most a page.
    const hastaElFinal = async (lado, etiqueta) => {
      for (let i = 0; ; i++) {
        const m = await medir();
        if (m[lado] === null) return { presiones: i, claros: m.claros };
        assert.equal(m[lado], 28, `${lado}: the fade on the area's edge`);
        assert.ok(i < 8, "the row's end is reached");
        await barra.locator("..").getByRole("button", { name: etiqueta }).click();
        const d = await medir();
        const paso = Math.abs(d.x - m.x);
        const pagina_ = Math.max(m.paso, 34);
        assert.ok(d[lado] === null ? paso > 0 && paso <= pagina_ + 1 : Math.abs(paso - pagina_) < 1, `a page: ${paso}`);
      }
    };
    const abierto = (nombre) =>
      pagina.waitForFunction(
        (n) => document.querySelector('nav[aria-label="Productos"] [aria-current=page]')?.title === n,
        nombre,
      );
    const presiones = [];
    for (const ancho of [420, 520, 640, 800, 1000, 1400]) {
      await pagina.setViewportSize({ width: ancho, height: 600 });
      const derecha = await hastaElFinal("despues", "Desplazar a la derecha");
      assert.ok(derecha.claros.includes("Extra d"), `${ancho} px: the last product in the clear`);
      await barra.getByRole("button", { name: "Extra d" }).click();
      await abierto("Extra d");
      const izquierda = await hastaElFinal("antes", "Desplazar a la izquierda");
      assert.ok(izquierda.claros.includes("Inicio"), `${ancho} px: the home button in the clear`);
      await barra.getByRole("button", { name: "CRM", exact: true }).click();
      await abierto("CRM");
      presiones.push([derecha.presiones, izquierda.presiones]);
    }
    // the keyboard brings each button clear of the fades
    await pagina.setViewportSize({ width: 420, height: 600 });
    await barra.getByRole("button", { name: "Inicio" }).focus();
    for (const nombre of [
      "CRM",
      "Tareas",
      "Facturación",
      "Intranet del equipo",
      "Extra a",
      "Extra b",
      "Extra c",
      "Extra d",
    ]) {
      await pagina.keyboard.press("Tab");
      assert.ok((await medir()).claros.includes(nombre), `Tab to ${nombre}`);
    }
    // every narrow width cut, some by more than a page, and the row whole at the widest
    assert.ok(
      presiones.slice(0, 4).every((p) => p.every((n) => n >= 1)) &&
        presiones.some((p) => p.every((n) => n >= 2)) &&
        presiones.at(-1).every((n) => n === 0),
      JSON.stringify(presiones),
    );
    await pagina.close();
  });

  it("the home: loader, failure with retry, the empty list; the continue row, the cards' key caps and the products not included", async () => {
    const { pagina } = await nav.abrir(guionDentro({ productos_de_la_persona: { espera: true } }));
    await pagina.getByRole("img", { name: "Cargando" }).waitFor();
    await responder(pagina, "productos_de_la_persona", { error: { kind: "red", message: "x" } });
    await pagina.getByText("Comprueba tu conexión a internet; se reintentará solo al volver.").waitFor();
    assert.equal(await pagina.getByRole("region", { name: "Más de Kestrova" }).count(), 0);
    await pagina.getByRole("button", { name: "Reintentar" }).click();
    await responder(pagina, "productos_de_la_persona", { error: { kind: "panel", message: "x" } });
    await pagina.getByText("No se pudieron cargar tus productos.").waitFor();
    await pagina.getByRole("button", { name: "Reintentar" }).click();
    await responder(pagina, "productos_de_la_persona", { ok: [] });
    await pagina.getByRole("region", { name: "Tus productos" }).getByText("Aún no tienes productos").waitFor();
    assert.equal(await pagina.getByRole("button", { name: "Reintentar" }).count(), 0);
    assert.equal(await pagina.getByRole("region", { name: "Más de Kestrova" }).count(), 0);
    await pagina.close();

    const nueve = [...PRODUCTOS, ...["a", "b", "c", "d", "e"].map((c) => producto("extra-" + c, "Extra " + c))];
    const llena = await nav.abrir(
      guionDentro({
        ajustes_leer: { ok: { ...AJUSTES, recientes: ["borrado", "facturacion", "crm", "tareas", "intranet"] } },
        productos_de_la_persona: { ok: nueve },
        catalogo_publico: { ok: [{ clave: "reservas", nombre: "Reservas", resumen: "Citas online. Y más." }] },
      }),
      { movimiento: "reduce" },
    );
    const p = llena.pagina;
    await p.getByText("Tienes 9 productos listos para abrir.").waitFor();
    assert.deepEqual(await p.getByRole("region", { name: "Continuar" }).getByRole("button").allTextContents(), [
      "Facturación",
      "CRM",
      "Tareas",
    ]);
    const tarjetas = p.getByRole("region", { name: "Tus productos" }).getByRole("button");
    assert.equal(await tarjetas.count(), 9);
    assert.equal(await tarjetas.nth(0).locator("kbd").textContent(), "Ctrl 2");
    assert.equal(await tarjetas.nth(7).locator("kbd").textContent(), "Ctrl 9");
    assert.equal(await tarjetas.nth(8).locator("kbd").count(), 0);
    // the CRM card is named by its product; its solutions strip is in the card, outside the button
    const crm = p.getByRole("region", { name: "Tus productos" }).getByRole("button", { name: "CRM", exact: true });
    assert.equal(await crm.count(), 1);
    assert.equal(await crm.getAttribute("aria-keyshortcuts"), "Control+2");
    const tira = p.getByText("Soluciones de serie: se instalan desde el CRM");
    assert.equal(await tira.evaluate((el) => el.closest("button")), null);
    assert.match(
      await crm.locator("..").textContent(),
      /Soluciones de serie: se instalan desde el CRM.*\+40 soluciones más/,
    );
    assert.match(await tarjetas.nth(3).textContent(), /Abrir Intranet del equipo\./);
    const mas = p.getByRole("region", { name: "Más de Kestrova" });
    await mas.getByText("Reservas").waitFor();
    // the half-saturated tiles are plain colours: nothing on the home is drawn through a filter, whose
    // offscreen drawing the web process would keep
    assert.deepEqual(
      await p
        .locator("main *")
        .evaluateAll((els) => els.filter((e) => getComputedStyle(e).filter !== "none").map((e) => e.className)),
      [],
    );
    const cabeceras = mas.locator("button[aria-expanded]");
    assert.deepEqual(
      await cabeceras.evaluateAll((bs) => bs.map((b) => b.querySelector(".font-semibold").textContent)),
      ["Fichaje", "Estadísticas", "Reservas"],
    );
    await cabeceras.nth(2).click();
    assert.match(await cabeceras.nth(2).textContent(), /Citas online\./);
    await mas.getByRole("button", { name: "Ver en la web de Kestrova" }).click();
    assert.equal((await llamadas(p, "ver_catalogo_en_la_web")).length, 1);
    await tarjetas.nth(1).click();
    assert.equal(await ruta(p), "/p/tareas");
    // a press on the strip still opens its card's product
    await p.getByRole("button", { name: "Inicio" }).click();
    const caja = await tira.boundingBox();
    await p.mouse.click(caja.x + caja.width / 2, caja.y + caja.height / 2);
    await p.waitForFunction(() => location.pathname === "/p/crm");
    await p.close();
  });

  it("keeps screenshots of the home, a product page and the palette in both themes and languages, at 1180×760 and 800×600", async () => {
    await mkdir(CAPTURAS, { recursive: true });
    const guion = guionDentro({
      ajustes_leer: { ok: { ...AJUSTES, recientes: ["tareas", "crm"] } },
      catalogo_publico: {
        ok: [{ clave: "reservas", nombre: "Reservas", resumen: "Citas y reservas online para tu negocio." }],
      },
    });
    for (const [ancho, alto] of [
      [1180, 760],
      [800, 600],
    ]) {
      for (const oscuro of [false, true]) {
        for (const idioma of ["es-ES", "en-US"]) {
          const nombre = `${ancho}x${alto}-${oscuro ? "oscuro" : "claro"}-${idioma.slice(0, 2)}`;
          const { pagina, consola } = await nav.abrir(guion, {
            oscuro,
            idioma,
            movimiento: "reduce",
            tamano: { width: ancho, height: alto },
            antes: (p) => p.clock.setFixedTime(new Date("2026-12-15T10:30:00")),
          });
          await pagina.getByRole("heading", { level: 1 }).waitFor();
          await pagina.waitForTimeout(400);
          await pagina.screenshot({ path: join(CAPTURAS, `inicio-${nombre}.png`) });
          await pagina.keyboard.press("Control+k");
          await pagina.getByRole("combobox").waitFor();
          await pagina.screenshot({ path: join(CAPTURAS, `paleta-${nombre}.png`) });
          await pagina.keyboard.press("Escape");
          await pagina.keyboard.press("Control+2");
          await pagina.locator("[data-zona-producto]").waitFor();
          await pagina.waitForTimeout(400);
          await pagina.screenshot({ path: join(CAPTURAS, `producto-${nombre}.png`) });
          // The product's view left unloaded after its page's process kept ending: the failure, with its retry.
          await pagina.evaluate(() =>
            window.__emitir("vista://proceso-terminado", {
              vista: "producto-" + location.pathname.slice(3),
              motivo: "crashed",
              recarga: null,
            }),
          );
          await pagina.getByRole("button", { name: idioma === "es-ES" ? "Reintentar" : "Retry" }).waitFor();
          await pagina.screenshot({ path: join(CAPTURAS, `producto-detenido-${nombre}.png`) });
          assert.deepEqual(
            consola.filter((m) => /error|warn/i.test(m)),
            [],
          );
          await pagina.close();
        }
      }
    }
  });
});
