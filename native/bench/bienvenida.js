// Loaded before the page's own script by native/bench/bienvenida.py: notes when the page's load event fires,
// when the welcome screen is complete (its main button and feature tags in place, fonts loaded, images on
// screen decoded) and when the next frame after that starts, then writes them into the title as
// "medidas {json}" (milliseconds since the navigation started); in the program, also into its log.
(() => {
  const marcas = {};
  const marcar = (clave) => (marcas[clave] ??= Math.round(performance.now()));
  addEventListener("load", () => marcar("carga"));
  new MutationObserver((_, observador) => {
    const boton = [...document.querySelectorAll("button")].some((b) => /(Entrar con|Sign in with) Kestrova$/.test(b.textContent));
    const nube = document.querySelector('[aria-label="Todo lo que puedes hacer"], [aria-label="Everything you can do"]');
    if (!boton || !nube) return;
    observador.disconnect();
    marcar("dom");
    const imagenes = [...document.images].filter((i) => i.getClientRects().length > 0);
    Promise.all([document.fonts.ready, ...imagenes.map((i) => i.decode().catch(() => {}))]).then(() => {
      marcar("completa");
      requestAnimationFrame(() => {
        marcar("cuadro");
        document.title = "medidas " + JSON.stringify(marcas);
        // In the program the marks also go to its log, which the driver reads.
        window.__kestrova?.invocar("anotar_registro", { origen: "bienvenida", texto: document.title }).catch(() => {});
      });
    });
  }).observe(document, { childList: true, subtree: true });
})();
