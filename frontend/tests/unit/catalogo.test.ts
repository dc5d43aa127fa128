import { describe, expect, it } from "vitest";
import { SITIO_WEB } from "../../src/config";
import { en } from "../../src/i18n/en";
import { es } from "../../src/i18n/es";
import citados from "./textosCitados.json";

function hojas(arbol: object, prefijo = ""): Map<string, string> {
  const salida = new Map<string, string>();
  for (const [clave, valor] of Object.entries(arbol)) {
    const ruta = prefijo + clave;
    if (typeof valor === "string") salida.set(ruta, valor);
    else for (const [k, v] of hojas(valor, ruta + ".")) salida.set(k, v);
  }
  return salida;
}

const textosEs = hojas(es);
const textosEn = hojas(en);
// "a b.{c d}" → a, b.c, b.d; "x(plural)" → x_one, x_other.
function expandir(lista: string): string[] {
  return lista
    .replace(/(\S+)\.\{([^}]*)\}/g, (_, base: string, hijos: string) =>
      hijos
        .split(" ")
        .map((h) => `${base}.${h}`)
        .join(" "),
    )
    .split(/\s+/)
    .filter(Boolean)
    .flatMap((k) => (k.endsWith("(plural)") ? [k.slice(0, -8) + "_one", k.slice(0, -8) + "_other"] : [k]));
}

const OPERACIONES = "iva base descuento importe margen recargo proporcion variacion";
const PIEZAS =
  "crm.{contactos oportunidades kanban agenda automatizaciones campanas modulos sinConexion escaner} " +
  "facturacion.{presupuestos facturas gastosFoto cobros cuotas catalogo verifactu} " +
  "fichaje.{fichar kiosco horarios informes} tareas.{proyectos tableros equipo} " +
  "estadisticas.{visitas fuentes eventos}";
const SOLUCIONES =
  "taller inmobiliaria reformas partes_sat inventario compras mantenimiento flota academia fincas peluqueria " +
  "asociaciones gimnasio restaurante eventos alquiler agencia despacho tienda ong fontaneria electricidad " +
  "climatizacion cerrajeria limpieza jardineria mudanzas carpinteria autoescuela escuela_infantil lavanderia " +
  "imprenta viajes fotografia floristeria peluqueria_canina agricola bodega fabricacion mensajeria taxi " +
  "alojamiento alquileres coworking arquitectura consultoria";

// The keys of each group, sorted.
const CLAVES: Record<string, string[]> = Object.fromEntries(
  Object.entries({
    nav: "home products search account scrollLeft scrollRight",
    topbar: "searchHint",
    palette: "placeholder empty groupGo groupActions",
    portapapeles:
      "automatico sesion error titulo abrir mostrar ocultar vacio copiar copiado copiarYVolver fijar desfijar " +
      "borrar limpiar",
    calculadora:
      "teclado empresa resolver tipo valor segundo porcentaje anterior nuevo error cinta reutilizar " +
      `operaciones.{${OPERACIONES}} ayuda.{${OPERACIONES}} titulo abrir limpiar borrar copiar copiado`,
    documentos: "titulo abrir vacio mostrar",
    home: "signIn sinProductos productos erroresProductos reintentar",
    login:
      "cargando esperando salir vuelta.{titulo cuerpo error} " +
      "errores.{unauthorized red panel timeout interno caducada reentrada} cancelar otraCuenta",
    producto:
      "noDisponible nombre.{crm tareas fichaje facturacion estadisticas} " +
      "desc.{crm tareas fichaje facturacion estadisticas otro} abriendo recargar atras lento lentoAyuda detenido detenidoAyuda",
    actualizacion: "descargando lista reiniciar fallo falloAyuda motivo.{firma red permisos otro}",
    bloqueo: "mensaje pedir titulo cuerpo desbloquear otraCuenta",
    ajustes:
      "titulo cerrar automatico tema.{titulo sistema claro oscuro} zoomProductos.{titulo ayuda} " +
      "zoomUi.{titulo ayuda} zoom.{menos mas auto} atajos " +
      "cuenta.{titulo ayuda eliminar verificando otraCuenta noVerificada}",
    bienvenida: "titulo subtitulo funciones pie",
    panel:
      "saludo.{manana tarde noche} listos(plural) continuar atajos.{buscar cambiar ajustes} accionesRapidas " +
      "fotoGasto fotoGastoAyuda masTitulo masAyuda noIncluido pideloAlAdmin verEnLaWeb solucionesDeSerie " +
      "productoGenerico",
    descargas: "hecha fallo bloqueada mostrar",
    red: "sinConexion sinConexionAyuda reintentar",
    errorGeneral: "titulo cuerpo reiniciar",
    escaparate:
      "titulo ayuda nube solucionesTitulo masSoluciones(plural) " +
      "lineas.{crm tareas fichaje facturacion estadisticas} " +
      [...expandir(PIEZAS).map((k) => `etiquetas.${k}`), ...expandir(PIEZAS).map((k) => `detalle.${k}`)].join(" ") +
      ` soluciones.{${SOLUCIONES}}`,
  }).map(([grupo, lista]) => [grupo, expandir(lista).sort()]),
);

function grupos(textos: Map<string, string>): Record<string, string[]> {
  const r: Record<string, string[]> = {};
  for (const clave of [...textos.keys()].sort()) {
    const punto = clave.indexOf(".");
    (r[clave.slice(0, punto)] ??= []).push(clave.slice(punto + 1));
  }
  return r;
}

const huecos = (texto: string) => [...texto.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe("translation catalogue", () => {
  it("has the catalogue's keys, group by group, in Spanish and English", () => {
    expect(grupos(textosEs)).toEqual(CLAVES);
    expect(grupos(textosEn)).toEqual(CLAVES);
  });

  it("has no empty text and the same placeholders in both languages", () => {
    for (const [clave, texto] of textosEs) {
      expect(texto.trim(), clave).not.toBe("");
      expect(textosEn.get(clave)!.trim(), clave).not.toBe("");
      expect(huecos(textosEn.get(clave)!), clave).toEqual(huecos(texto));
      expect(
        huecos(texto).every((h) => ["nombre", "count", "query", "version", "motivo"].includes(h)),
        clave,
      ).toBe(true);
    }
  });

  it("holds every quoted text exactly", () => {
    for (const [clave, [textoEs, textoEn]] of Object.entries(citados as Record<string, string[]>)) {
      expect([clave, textosEs.get(clave)]).toEqual([clave, textoEs]);
      expect([clave, textosEn.get(clave)]).toEqual([clave, textoEn]);
    }
    expect(textosEs.get("actualizacion.falloAyuda")).toBe(
      `Reintenta; si sigue fallando, descarga el instalador de nuevo desde ${SITIO_WEB}. El detalle queda en el registro de la app.`,
    );
    expect(textosEn.get("actualizacion.falloAyuda")).toBe(
      `Retry; if it keeps failing, download the installer again from ${SITIO_WEB}. The details are in the app log.`,
    );
  });

  it("names every built-in solution and every tag of the showcase", () => {
    const soluciones =
      "taller inmobiliaria reformas partes_sat inventario compras mantenimiento flota academia fincas peluqueria asociaciones gimnasio restaurante eventos alquiler agencia despacho tienda ong fontaneria electricidad climatizacion cerrajeria limpieza jardineria mudanzas carpinteria autoescuela escuela_infantil lavanderia imprenta viajes fotografia floristeria peluqueria_canina agricola bodega fabricacion mensajeria taxi alojamiento alquileres coworking arquitectura consultoria".split(
        " ",
      );
    expect(Object.keys(es.escaparate.soluciones)).toEqual(soluciones);
    expect([...hojas(es.escaparate.detalle).keys()]).toEqual([...hojas(es.escaparate.etiquetas).keys()]);
  });
});
