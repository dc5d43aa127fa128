// The update flow of the main window: periodic checks, the download as soon as an update is found, and the
// install and restart on a press (or at once when the feed no longer allows the running version).
import { create } from "zustand";
import { comandos } from "../shell/comandos";
import {
  buscarActualizacion,
  descargarActualizacion,
  instalarActualizacion,
  reiniciarApp,
  versionDeLaApp,
  type Actualizacion,
} from "../shell/index";

export type Fase = "nada" | "disponible" | "descargando" | "lista" | "reiniciando" | "fallo";
export type Motivo = "firma" | "permisos" | "red" | "otro";

export interface TiendaActualizacion {
  fase: Fase;
  version: string | null;
  motivo: Motivo | null;
  obligatoria: boolean;
  comprobar: () => Promise<void>;
  instalar: () => Promise<void>;
}

// The three numbers of a version text, or null when it is not of the form "[v]X.Y.Z[-…|+…]".
export function leerVersion(texto: string): [number, number, number] | null {
  const m = /^v?(\d+)\.(\d+)\.(\d+)(?:[-+].*)?$/s.exec(texto.trim());
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

// True when `a` is lower than `b`; false when either cannot be compared.
export function esMenor(a: string, b: string): boolean {
  const x = leerVersion(a);
  const y = leerVersion(b);
  if (!x || !y) return false;
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] < y[i];
  return false;
}

function mensajeDe(fallo: unknown): string {
  if (fallo instanceof Error) return fallo.message;
  if (typeof fallo === "object" && fallo !== null && "message" in fallo) {
    return String((fallo as { message: unknown }).message);
  }
  if (fallo === undefined || fallo === null) return "";
  return typeof fallo === "string" ? fallo : JSON.stringify(fallo);
}

const CLASES: readonly [Motivo, readonly string[]][] = [
  ["firma", ["signature", "minisign", "firma", "public key", "pubkey"]],
  ["permisos", ["permission", "denied", "acceso", "eacces", "eperm", "read-only"]],
  [
    "red",
    [
      "network",
      "request",
      "dns",
      "connect",
      "timeout",
      "timedout",
      "time out",
      "timed out",
      "offline",
      "error sending",
      "curl",
      "tls",
      "certificate",
      "host",
      "status",
    ],
  ],
];

// The class of a failure, from its message in lower case.
export function claseDeFallo(fallo: unknown): Motivo {
  const m = mensajeDe(fallo).toLowerCase();
  for (const [clase, palabras] of CLASES) if (palabras.some((p) => m.includes(p))) return clase;
  return "otro";
}

function anotar(situacion: string, fallo: unknown): void {
  console.error(`[actualizacion] ${situacion}:`, fallo);
  comandos.anotar_registro("actualizacion", `${situacion}: ${mensajeDe(fallo)}`).catch(() => {});
}

// The handle of the last check that found an update, and whether its package is downloaded.
let pendiente: Actualizacion | null = null;
let descargada = false;
let instalando: Promise<void> | null = null;

// The download step. A forced update installs at once, unless an install already runs this step: it goes on
// to install by itself, and joining it from here would wait for itself.
async function descargar(dentroDeInstalar = false): Promise<void> {
  const actual = pendiente;
  if (!actual) return;
  useActualizacion.setState({ fase: "descargando", motivo: null });
  try {
    await descargarActualizacion({ id: actual.id });
  } catch (e) {
    if (pendiente !== actual) return;
    anotar(`no se pudo descargar la ${actual.version}`, e);
    useActualizacion.setState({ fase: "fallo", motivo: claseDeFallo(e) });
    return;
  }
  if (pendiente !== actual) return;
  descargada = true;
  useActualizacion.setState({ fase: "lista" });
  if (useActualizacion.getState().obligatoria && !dentroDeInstalar) await useActualizacion.getState().instalar();
}

async function obligatoriaPara(a: Actualizacion): Promise<boolean> {
  try {
    const bruto = a.bruto;
    if (typeof bruto !== "object" || bruto === null || Array.isArray(bruto)) return false;
    const minima = (bruto as Record<string, unknown>).version_minima;
    if (typeof minima !== "string") return false;
    return esMenor(await versionDeLaApp(), minima);
  } catch {
    return false;
  }
}

async function comprobar(): Promise<void> {
  const { fase } = useActualizacion.getState();
  if (fase === "descargando" || fase === "reiniciando" || fase === "lista") return;
  let hallada: Actualizacion | null;
  try {
    hallada = await buscarActualizacion();
  } catch (e) {
    anotar("no se pudo comprobar si hay versión nueva", e);
    return;
  }
  if (!hallada) return;
  // The shell keeps one handle: a new check releases the one it replaces.
  pendiente = hallada;
  descargada = false;
  const obligatoria = await obligatoriaPara(hallada);
  if (pendiente !== hallada) return;
  useActualizacion.setState({ fase: "disponible", version: hallada.version, obligatoria, motivo: null });
  void descargar();
}

async function instalarUnaVez(): Promise<void> {
  const actual = pendiente;
  if (!actual) return;
  if (!descargada) {
    if (useActualizacion.getState().fase === "descargando") return;
    await descargar(true);
    if (!descargada || pendiente !== actual) return;
  }
  useActualizacion.setState({ fase: "reiniciando" });
  try {
    await instalarActualizacion({ id: actual.id });
    await reiniciarApp();
  } catch (e) {
    anotar(`no se pudo instalar la ${actual.version}`, e);
    useActualizacion.setState({ fase: "fallo", motivo: claseDeFallo(e) });
  }
}

// A second call while an install runs (a forced update and a press) joins the running one.
function instalar(): Promise<void> {
  if (instalando) return instalando;
  instalando = instalarUnaVez().finally(() => {
    instalando = null;
  });
  return instalando;
}

export const useActualizacion = create<TiendaActualizacion>()(() => ({
  fase: "nada",
  version: null,
  motivo: null,
  obligatoria: false,
  comprobar,
  instalar,
}));

const PRIMERA_MS = 5_000;
const CADA_MS = 21_600_000;

// Starts the checks: 5 s from now, then every 6 hours from now.
export function vigilarActualizaciones(): void {
  setTimeout(() => void useActualizacion.getState().comprobar(), PRIMERA_MS);
  setInterval(() => void useActualizacion.getState().comprobar(), CADA_MS);
}
