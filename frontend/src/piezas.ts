import { lazy } from "react";

// The pieces of the main window that are loaded when first drawn or used.
export const cargarActualizacion = () => import("./actualizacion/modulo");
export const ActualizacionBoton = lazy(() => import("./actualizacion/ActualizacionBoton"));
export const DialogoAjustes = lazy(() => import("./ajustes/DialogoAjustes"));
export const DialogoDocumentos = lazy(() => import("./documentos/DialogoDocumentos"));
export const PanelPortapapeles = lazy(() => import("./portapapeles/PanelPortapapeles"));
