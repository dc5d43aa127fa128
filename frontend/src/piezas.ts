import { createElement, lazy, type ComponentType } from "react";
import { diferida } from "./marco/diferida";

// The pieces of the main window that are loaded when first drawn or used.
export const cargarActualizacion = () => import("./actualizacion/modulo");
export const ActualizacionBoton = diferida(() => import("./actualizacion/ActualizacionBoton"));
export const DialogoAjustes = lazy(() => import("./ajustes/DialogoAjustes"));
export const DialogoDocumentos = lazy(() => import("./documentos/DialogoDocumentos"));
export const PanelPortapapeles = diferida(() => import("./portapapeles/PanelPortapapeles"));

// A piece that animates with the motion library: fetched together with the library's features, and drawn
// inside them, so that it animates from its first frame.
function conRasgos<P extends object>(cargar: () => Promise<ComponentType<P>>) {
  return lazy(async () => {
    const [Componente, { ConRasgos }] = await Promise.all([
      cargar(),
      import("./animacion/ConRasgos"),
      import("./animacion/rasgos"),
    ]);
    return { default: (props: P) => createElement(ConRasgos, null, createElement(Componente, props)) };
  });
}

// The screens that the welcome screen does not need, and its animated parts shown only after a click.
export const cargarPanelesDeServicio = () => import("./inicio/PanelesDeServicio").then((m) => m.PanelesDeServicio);
export const PanelesDeServicio = conRasgos(cargarPanelesDeServicio);
export const PanelInicio = conRasgos(() => import("./panel/PanelInicio").then((m) => m.PanelInicio));
export const PantallaBloqueo = conRasgos(() => import("./inicio/PantallaBloqueo").then((m) => m.PantallaBloqueo));
export const VistaProducto = conRasgos(() => import("./producto/VistaProducto").then((m) => m.VistaProducto));
export const AvisoDescarga = conRasgos(() => import("./estado/AvisoDescarga").then((m) => m.AvisoDescarga));

// Resolves a moment after the screen has been drawn with its fonts: the time to fetch what a click on it
// may need next, once everything it shows has arrived.
export function trasElPrimerDibujo(): Promise<void> {
  const fuentes = typeof document !== "undefined" && document.fonts ? document.fonts.ready : Promise.resolve();
  return fuentes.then(() => new Promise((listo) => requestAnimationFrame(() => setTimeout(listo, 300))));
}

// What the welcome screen's first clicks need: the service panel and the motion library.
export function adelantarPanelesDeServicio() {
  for (const p of [cargarPanelesDeServicio(), import("./animacion/ConRasgos"), import("./animacion/rasgos")])
    p.catch(() => {});
}
