import { hayCapaAbierta, useInterfaz } from "../estado/interfaz";
import { useProductos } from "../estado/productos";
import { pantallaDe, type Historia } from "../marco/enrutador";
import { comandos, type Zona } from "../shell/comandos";
import { CLAVE_ELIMINAR_CUENTA } from "./abrirEliminarCuenta";
import { medirZona, siguienteSecuencia } from "./zona";

// The in-product path a route's query carries, if any.
export const rutaDe = (busqueda: string) => new URLSearchParams(busqueda).get("ruta") || null;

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

// An open sent as the page moved to a product's route: for which history entry, over which rectangle and
// with which path.
export interface Adelantada {
  clave: string;
  entrada: string;
  zona: Zona;
  ruta: string | null;
  respuesta: ReturnType<typeof abrirVista>;
}

let adelantada: Adelantada | null = null;

// Every way to a product (a card, the navigation, a key, the palette, a link, the history) moves the page to
// its route; from a screen that is not a product's, the view is opened in that move itself, before the page
// draws anything: the screen leaving can take a long while to come down (WebKit tears down the home's
// layers for up to seconds), and the view needs none of it. The product area is where the placeholder will
// be; the product screen drawn for that entry takes this open instead of sending its own, and places the
// view again if its placeholder lies elsewhere. Nothing is sent while an overlay covers the area or for a
// key with no product; an open that no screen took is hidden when the page moves on. A product screen
// already drawn switches the views itself.
export function abrirAlMoverse(historia: Historia): () => void {
  return historia.suscribir(() => {
    const u = historia.actual();
    if (adelantada?.entrada === u.key) return;
    const previa = adelantada;
    adelantada = null;
    const destino = pantallaDe(u.pathname);
    const area = document.querySelector("[data-area-producto]");
    const abre =
      destino?.nombre === "producto" &&
      area !== null &&
      document.querySelector("[data-zona-producto]") === null &&
      !hayCapaAbierta(useInterfaz.getState()) &&
      (destino.clave === CLAVE_ELIMINAR_CUENTA || useProductos.getState().lista.some((p) => p.clave === destino.clave));
    if (!abre) {
      if (previa) comandos.ocultar_producto(siguienteSecuencia()).catch(() => {});
      return;
    }
    const zona = medirZona(area);
    const ruta = rutaDe(u.search);
    adelantada = { clave: destino.clave, entrada: u.key, zona, ruta, respuesta: abrirVista(destino.clave, zona, ruta) };
  });
}

// The open sent for `clave` as the page moved to the history entry `entrada`, if any, left in place.
export const verAdelantada = (clave: string, entrada: string) =>
  adelantada?.clave === clave && adelantada.entrada === entrada ? adelantada : null;

// Takes the open sent for `clave` as the page moved to `entrada`, if any.
export function tomarAdelantada(clave: string, entrada: string): Adelantada | null {
  const a = verAdelantada(clave, entrada);
  if (a) adelantada = null;
  return a;
}
