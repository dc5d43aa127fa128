// The page side of the bridge, injected at document start into the top frame of the application's pages.
(() => {
  "use strict";
  if (window.__kestrova) return;
  const manejadores = window.webkit && window.webkit.messageHandlers;
  const canal = manejadores && manejadores.kestrova;
  if (!canal) return;
  const enviar = canal.postMessage.bind(canal);
  const oyentes = new Map();

  // Resolves with the native answer; rejects with the native error value as it was given.
  function invocar(nombre, args) {
    let mensaje;
    try {
      mensaje = JSON.stringify({ nombre: String(nombre), args: args == null ? {} : args });
    } catch (e) {
      return Promise.reject("invalid args for command " + String(nombre) + ": " + String(e));
    }
    return enviar(mensaje).then((texto) => {
      const r = JSON.parse(texto);
      if (r && r.ok === true) return r.valor;
      throw r && "valor" in r ? r.valor : "no answer";
    });
  }

  // Subscribes `fn` to a native event; resolves with the function that ends the subscription.
  function escuchar(evento, fn) {
    evento = String(evento);
    if (typeof fn !== "function") return Promise.reject("listener of " + evento + " is not a function");
    let grupo = oyentes.get(evento);
    if (!grupo) {
      grupo = new Set();
      oyentes.set(evento, grupo);
    }
    const marca = { fn };
    grupo.add(marca);
    return invocar("plugin:eventos|escuchar", { evento }).then(
      () => {
        let activa = true;
        return () => {
          if (!activa) return;
          activa = false;
          grupo.delete(marca);
          invocar("plugin:eventos|dejar", { evento }).catch(() => {});
        };
      },
      (e) => {
        grupo.delete(marca);
        throw e;
      },
    );
  }

  // Called by the native side with the event's payload.
  function __entregar(nombre, carga) {
    const grupo = oyentes.get(String(nombre));
    if (!grupo) return;
    for (const marca of [...grupo]) {
      try {
        marca.fn(carga);
      } catch (e) {
        setTimeout(() => {
          throw e;
        });
      }
    }
  }

  // Called by the native side with a key combination pressed while a child web view of the window held the
  // focus: the page sees it as its own key press.
  function __tecla(t) {
    document.dispatchEvent(
      new KeyboardEvent("keydown", {
        key: String(t.key),
        ctrlKey: !!t.ctrl,
        altKey: !!t.alt,
        shiftKey: !!t.shift,
        metaKey: !!t.meta,
        bubbles: true,
        cancelable: true,
      }),
    );
  }

  Object.defineProperty(window, "__kestrova", {
    value: Object.freeze({ invocar, escuchar, __entregar, __tecla }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // Links meant for a new window (target "_blank", or a click with Ctrl or Shift) open in the system browser.
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.target instanceof Element ? e.target.closest("a[href]") : null;
    if (!a) return;
    if (a.getAttribute("target") !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try {
      url = new URL(a.getAttribute("href"), document.baseURI);
    } catch {
      return;
    }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    e.preventDefault();
    invocar("plugin:abridor|abrir_url", { url: url.href }).catch(() => {});
  });
})();
