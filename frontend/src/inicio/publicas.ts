import { useEffect, useState } from "react";
import { comandos } from "../shell/comandos";
import { SERVICIOS } from "../estado/servicios";

export interface Solucion {
  id: string;
  nombre?: string;
}

export interface EntradaCatalogo {
  clave: string;
  nombre: string | null;
  resumen: string | null;
}

export const SOLUCIONES_DE_SERIE: readonly string[] = (
  "taller inmobiliaria reformas partes_sat inventario compras mantenimiento flota academia fincas peluqueria " +
  "asociaciones gimnasio restaurante eventos alquiler agencia despacho tienda ong fontaneria electricidad " +
  "climatizacion cerrajeria limpieza jardineria mudanzas carpinteria autoescuela escuela_infantil lavanderia " +
  "imprenta viajes fotografia floristeria peluqueria_canina agricola bodega fabricacion mensajeria taxi " +
  "alojamiento alquileres coworking arquitectura consultoria"
).split(" ");

export const solucionesDeSerie = (): Solucion[] => SOLUCIONES_DE_SERIE.map((id) => ({ id }));

export const entradasDeServicio = (): EntradaCatalogo[] =>
  SERVICIOS.map((f) => ({ clave: f.servicio, nombre: null, resumen: null }));

// Lengths are counted in characters, not UTF-16 units.
function cortar(texto: string, maximo: number): string {
  const caracteres = Array.from(texto);
  return caracteres.length > maximo ? caracteres.slice(0, maximo).join("") : texto;
}

const largo = (texto: string) => Array.from(texto).length;

const ID_SOLUCION = /^[a-z0-9_]{1,40}$/;
const CLAVE_CATALOGO = /^[a-z0-9_-]{1,40}$/;

export function limpiarSoluciones(valor: unknown): Solucion[] {
  if (!Array.isArray(valor)) return solucionesDeSerie();
  const vistas = new Set<string>();
  const salida: Solucion[] = [];
  for (const el of valor) {
    if (typeof el !== "object" || el === null) continue;
    const { id, nombre } = el as Record<string, unknown>;
    if (typeof id !== "string" || !ID_SOLUCION.test(id) || vistas.has(id)) continue;
    vistas.add(id);
    const limpio = typeof nombre === "string" ? cortar(nombre.trim(), 80) : "";
    salida.push(limpio ? { id, nombre: limpio } : { id });
  }
  return salida.length > 0 ? salida : solucionesDeSerie();
}

export function limpiarCatalogo(valor: unknown): EntradaCatalogo[] {
  const salida = entradasDeServicio();
  if (!Array.isArray(valor)) return salida;
  for (const el of valor) {
    if (typeof el !== "object" || el === null) continue;
    const { clave, nombre, resumen } = el as Record<string, unknown>;
    if (typeof clave !== "string" || !CLAVE_CATALOGO.test(clave)) continue;
    if (salida.some((e) => e.clave === clave)) continue;
    const limpio = typeof nombre === "string" ? cortar(nombre.trim(), 60) : "";
    if (!limpio) continue;
    salida.push({ clave, nombre: limpio, resumen: limpiarResumen(resumen) });
  }
  return salida;
}

const COMERCIAL =
  /gratis|gratuit|\bfree\b|[€$£]|\beur(?:o|os)?\b|precio|\bpric(?:e|es|ing)\b|\bplan(?:es|s)?\b|\bmes\b|mensual|anual|\bmonth|\byear|\bpag(?:o|os|ar|a)\b|\bpay|contrat|suscri|subscri|\bcompr(?:a|as|ar|e|es)\b|\bbuy|oferta|\boffer|descuento|discount|tarifa|\btariff|\bcuotas?\b|licencia|\blicen[sc]e|\btrial|\bcost|\bfee\b|premium|upgrade|\bpro\b|\d\s?%/i;

export const sinAcentos = (texto: string) => texto.normalize("NFD").replace(/\p{Diacritic}/gu, "");

// Prices, plans, payment, purchase, offers, fees or percentages; tested on the text without accents.
export function esComercial(texto: string): boolean {
  return COMERCIAL.test(sinAcentos(texto));
}

// A summary from the panel: one clean sentence, never a commercial one.
export function limpiarResumen(valor: unknown): string | null {
  if (typeof valor !== "string") return null;
  const texto = valor.replace(/\s+/g, " ").trim();
  if (!texto || largo(texto) > 400 || esComercial(texto)) return null;
  const fin = /[.!?](?=\s)/.exec(texto);
  const frase = fin ? texto.slice(0, fin.index + 1) : texto;
  if (largo(frase) <= 160) return frase;
  return cortar(frase, 157).trimEnd() + "…";
}

export function tonoDeClave(clave: string): number {
  let tono = 0;
  for (const c of clave) tono = (tono * 31 + c.codePointAt(0)!) % 360;
  return tono;
}

// One call in flight at a time: callers that come meanwhile share its answer.
function unaALaVez<T>(llamar: () => Promise<T>): () => Promise<T> {
  let enCurso: Promise<T> | null = null;
  return () => {
    if (!enCurso) {
      enCurso = llamar().finally(() => {
        enCurso = null;
      });
    }
    return enCurso;
  };
}

export const pedirCatalogo = unaALaVez(() => comandos.catalogo_publico());
export const pedirSoluciones = unaALaVez(() => comandos.soluciones_publicas());

// A list that starts with what the page holds and is replaced by the sanitised answer, asked for once
// each time the screen is shown; a late answer or a failure changes nothing.
function useListaPublica<T>(inicial: () => T[], pedir: () => Promise<unknown>, limpiar: (v: unknown) => T[]) {
  const [lista, fijar] = useState<T[]>(inicial);
  useEffect(() => {
    let vivo = true;
    pedir().then(
      (v) => {
        if (vivo) fijar(limpiar(v));
      },
      () => {},
    );
    return () => {
      vivo = false;
    };
  }, [pedir, limpiar]);
  return lista;
}

export const useSoluciones = () => useListaPublica(solucionesDeSerie, pedirSoluciones, limpiarSoluciones);
export const useCatalogoPublico = () => useListaPublica(entradasDeServicio, pedirCatalogo, limpiarCatalogo);
