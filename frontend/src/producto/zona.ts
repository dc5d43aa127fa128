import { useZoomDeVista } from "../espacio/zoomDeVista";
import type { Zona } from "../shell/comandos";

// The placeholder's rectangle in the window's physical pixels, unrounded: its CSS rectangle times the
// device pixel ratio and times the main web view's own zoom, which the web engine keeps out of
// `devicePixelRatio` (at zoom 1.25 a 1000 px window is 800 CSS px wide, with a ratio of 1).
export function medirZona(el: Element, factor: number = useZoomDeVista.getState().factor): Zona {
  const r = el.getBoundingClientRect();
  const escala = (window.devicePixelRatio || 1) * (factor > 0 && Number.isFinite(factor) ? factor : 1);
  return { x: r.left * escala, y: r.top * escala, ancho: r.width * escala, alto: r.height * escala };
}

// One ordering number for every open and hide request of the page: 1 first, never the same twice.
let ultimaSecuencia = 0;
export const siguienteSecuencia = () => ++ultimaSecuencia;
