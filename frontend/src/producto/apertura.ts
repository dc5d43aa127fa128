import { hayCapaAbierta, useInterfaz } from "../estado/interfaz";
import { comandos, type Zona } from "../shell/comandos";
import { medirZona, siguienteSecuencia } from "./zona";

// Opens a product's view over the given rectangle: what the answer says is whether it is showing.
export const abrirVista = (clave: string, zona: Zona, ruta: string | null) =>
  comandos.abrir_producto({
    clave,
    zona,
    oscuro: document.documentElement.classList.contains("dark"),
    agente: navigator.userAgent,
    ruta,
    secuencia: siguienteSecuencia(),
  });

export interface Adelantada {
  clave: string;
  zona: Zona;
  respuesta: ReturnType<typeof abrirVista>;
}

let adelantada: Adelantada | null = null;

// Opens the product a press on the home is about to show, in the press itself: the screen that replaces
// the home can take a long while to draw, and the view needs none of it. The product area is the
// placeholder's rectangle; the screen takes this open instead of sending its own and places the view
// again if its placeholder lies elsewhere. Nothing is sent while an overlay covers the area.
export function adelantarApertura(clave: string) {
  const area = document.querySelector("[data-area-producto]");
  if (!area || hayCapaAbierta(useInterfaz.getState())) return;
  const zona = medirZona(area);
  const propia: Adelantada = { clave, zona, respuesta: abrirVista(clave, zona, null) };
  adelantada = propia;
  // Not taken by the screen this press draws (the page moved elsewhere): the view is hidden again.
  setTimeout(() => {
    if (adelantada !== propia) return;
    adelantada = null;
    comandos.ocultar_producto(siguienteSecuencia()).catch(() => {});
  }, 0);
}

// The open sent ahead for `clave`, if any, left in place.
export const verAdelantada = (clave: string) => (adelantada?.clave === clave ? adelantada : null);

// Takes the open sent ahead for `clave`, if any.
export function tomarAdelantada(clave: string): Adelantada | null {
  const a = verAdelantada(clave);
  if (a) adelantada = null;
  return a;
}
