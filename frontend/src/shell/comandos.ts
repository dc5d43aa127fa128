// The program's commands as the page calls them: each name with its arguments and its answer. No other
// file writes a command name; the shell's own operations ("plugin:…") live in ./index.ts.
import { invocar } from "./index";

export interface Persona {
  email: string;
  nombre: string | null;
}
export interface TextosDeVuelta {
  titulo: string;
  cuerpo: string;
  error: string;
}
export interface EstadoBloqueo {
  disponible: boolean;
  activo: boolean;
}
export interface CierreDeSesion {
  motivo: string;
  nombre: string;
}
export interface Enlace {
  clave: string;
  ruta: string | null;
}
export interface Producto {
  clave: string;
  nombre: string;
  url: string;
  icono: string | null;
  servicio: string | null;
}
export interface Zona {
  x: number;
  y: number;
  ancho: number;
  alto: number;
}
export interface AperturaDeProducto {
  clave: string;
  zona: Zona;
  oscuro: boolean;
  agente: string;
  ruta?: string | null;
  secuencia?: number | null;
}
export interface ProductoPublico {
  clave: string;
  nombre: string;
  resumen: string | null;
}
export interface Solucion {
  id: string;
  nombre: string;
}
export interface Documento {
  id: number;
  nombre: string;
}
export type Tema = "sistema" | "claro" | "oscuro";
export interface ElementoPortapapeles {
  id: string;
  texto: string;
  etiqueta: string | null;
  fijado: boolean;
}
// The settings record as the native side reads and writes it.
export interface Ajustes {
  tema: Tema;
  zoomUi: number;
  zoomProductos: number | null;
  recientes: string[];
  portapapeles: ElementoPortapapeles[];
}

export const comandos = {
  login_kestrova: (textos: TextosDeVuelta, otraCuenta?: boolean) =>
    invocar<Persona>("login_kestrova", { textos, otraCuenta }),
  cancelar_login: () => invocar<null>("cancelar_login"),
  sesion_actual: () => invocar<Persona | null>("sesion_actual"),
  cerrar_sesion: () => invocar<null>("cerrar_sesion"),
  desbloquear: (mensaje: string) => invocar<Persona | null>("desbloquear", { mensaje }),
  bloqueo_estado: () => invocar<EstadoBloqueo>("bloqueo_estado"),
  fijar_bloqueo: (activar: boolean, mensaje: string) => invocar<boolean>("fijar_bloqueo", { activar, mensaje }),
  aviso_de_sesion: () => invocar<CierreDeSesion | null>("aviso_de_sesion"),
  enlace_pendiente: () => invocar<Enlace | null>("enlace_pendiente"),
  productos_de_la_persona: () => invocar<Producto[]>("productos_de_la_persona"),
  abrir_producto: (apertura: AperturaDeProducto) =>
    invocar<boolean>("abrir_producto", apertura as unknown as Record<string, unknown>),
  mover_producto: (zona: Zona) => invocar<null>("mover_producto", { zona }),
  ocultar_producto: (secuencia?: number) => invocar<null>("ocultar_producto", { secuencia }),
  zoom_producto: (zoom: number) => invocar<null>("zoom_producto", { zoom }),
  enfocar_producto: () => invocar<null>("enfocar_producto"),
  recargar_producto: () => invocar<null>("recargar_producto"),
  atras_producto: () => invocar<null>("atras_producto"),
  cerrar_producto: () => invocar<null>("cerrar_producto"),
  catalogo_publico: () => invocar<unknown>("catalogo_publico"),
  soluciones_publicas: () => invocar<unknown>("soluciones_publicas"),
  ver_catalogo_en_la_web: () => invocar<null>("ver_catalogo_en_la_web"),
  mostrar_descarga: () => invocar<null>("mostrar_descarga"),
  documentos_recientes: () => invocar<Documento[]>("documentos_recientes"),
  mostrar_documento: (id: number) => invocar<null>("mostrar_documento", { id }),
  abrir_documento: (id: number) => invocar<null>("abrir_documento", { id }),
  portapapeles_leer: () => invocar<string>("portapapeles_leer"),
  portapapeles_escribir: (texto: string) => invocar<null>("portapapeles_escribir", { texto }),
  mostrar_calculadora: (titulo: string) => invocar<null>("mostrar_calculadora", { titulo }),
  ajustes_leer: () => invocar<Ajustes>("ajustes_leer"),
  ajustes_guardar: (ajustes: Ajustes) => invocar<Ajustes>("ajustes_guardar", { ajustes }),
  anotar_registro: (origen: string, texto: string) => invocar<null>("anotar_registro", { origen, texto }),
  window_set_backdrop: (enabled: boolean, dark: boolean) => invocar<null>("window_set_backdrop", { enabled, dark }),
  window_backdrop_kind: () => invocar<string>("window_backdrop_kind"),
} as const;

export type NombreDeComando = keyof typeof comandos;

// Every command name, in the order above.
export const nombresDeComandos = Object.keys(comandos) as NombreDeComando[];

// Commands the native side does not answer yet; empty once every command exists.
export const pendientes: readonly NombreDeComando[] = [];
