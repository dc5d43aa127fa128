import { Suspense, useEffect } from "react";
import { useEnlaces } from "../estado/useEnlaces";
import { useEventosDeCuenta } from "../estado/useEventosDeCuenta";
import { useInterfaz } from "../estado/interfaz";
import { pantallaDe, rutaDeLaPagina, useDeLaUbicacion, useHistoria } from "../marco/enrutador";
import { PuertaDeInicio } from "../inicio/PuertaDeInicio";
import { abrirAlMoverse } from "../producto/apertura";
import { traerCapaDeCarga, VistaProducto } from "../producto/VistaProducto";
import { DialogoAjustes, DialogoDocumentos, PanelPortapapeles } from "./piezas";
import { BarraSuperior } from "./BarraSuperior";
import { ControlZoom } from "./ControlZoom";
import { useFocoTrasCapas } from "./foco";
import { PaletaComandos } from "./PaletaComandos";

// What a press on the signed-in home may show next: the product's loading screen, fetched once the home has
// drawn so that it appears with the first product's placeholder.
const adelantarProducto = () => void traerCapaDeCarga().catch(() => {});

// The routed screen, drawn again on every move. Of the rest of the frame only the navigation is too, and
// the top bar and the zoom control when the route's kind changes (home or product).
function PantallaDeLaRuta() {
  const pantalla = pantallaDe(useDeLaUbicacion(rutaDeLaPagina));
  return (
    <>
      {pantalla?.nombre === "inicio" && <PuertaDeInicio alDibujarInicio={adelantarProducto} />}
      {pantalla?.nombre === "producto" && <VistaProducto clave={pantalla.clave} />}
    </>
  );
}

// The frame of the main window: the top bar, the routed screen with the clipboard panel on its right,
// the palette and the dialogs.
export function Marco() {
  useEnlaces();
  useEventosDeCuenta();
  const historia = useHistoria();
  useEffect(() => abrirAlMoverse(historia), [historia]);
  useFocoTrasCapas();
  const documentosAbiertos = useInterfaz((s) => s.documentosAbiertos);
  const ajustesAbiertos = useInterfaz((s) => s.ajustesAbiertos);
  return (
    <div className="flex h-full flex-col bg-canvas">
      <ControlZoom />
      <BarraSuperior />
      <div className="flex min-h-0 flex-1">
        {/* The product area: a product screen's placeholder fills it. */}
        <main data-area-producto="" className="relative min-w-0 flex-1">
          <PantallaDeLaRuta />
        </main>
        {/* The panel sits in the row: opening it narrows the product area instead of covering it. */}
        <Suspense fallback={<div data-hueco-portapapeles="" className="w-9 shrink-0" aria-hidden="true" />}>
          <PanelPortapapeles />
        </Suspense>
      </div>
      <PaletaComandos />
      {documentosAbiertos && (
        <Suspense fallback={null}>
          <DialogoDocumentos />
        </Suspense>
      )}
      {ajustesAbiertos && (
        <Suspense fallback={null}>
          <DialogoAjustes />
        </Suspense>
      )}
    </div>
  );
}
