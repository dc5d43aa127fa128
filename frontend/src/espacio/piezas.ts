import { lazy } from "react";
import { piezaAnimada } from "../animacion/piezaAnimada";
import { diferida } from "../marco/diferida";

// The pieces of the main window's frame that are loaded when first drawn or used.
export const cargarActualizacion = () => import("../actualizacion/modulo");
export const ActualizacionBoton = diferida(() => import("../actualizacion/ActualizacionBoton"));
export const DialogoAjustes = lazy(() => import("../ajustes/DialogoAjustes"));
export const DialogoDocumentos = lazy(() => import("../documentos/DialogoDocumentos"));
export const PanelPortapapeles = diferida(() => import("../portapapeles/PanelPortapapeles"));
export const AvisoDescarga = piezaAnimada(() => import("../estado/AvisoDescarga").then((m) => m.AvisoDescarga));
