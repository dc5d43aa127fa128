// The page's side of the native shell: commands, events and the shell's own operations.

export type Fallo = unknown;

interface RuntimeDePagina {
  invocar(nombre: string, args: Record<string, unknown>): Promise<unknown>;
  escuchar(evento: string, fn: (carga: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __kestrova?: RuntimeDePagina;
  }
}

function runtime(): RuntimeDePagina {
  const r = typeof window !== "undefined" ? window.__kestrova : undefined;
  if (!r) throw "page runtime not available";
  return r;
}

// Calls a command (or a shell operation) by name. Resolves with its JSON result; rejects with what the
// bridge rejected: an error object {kind, message} or a plain text.
export function invocar<T = unknown>(nombre: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return runtime().invocar(nombre, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

// The kind of a failed call: "kind" of an error object, "interno" for anything else.
export function tipoDeFallo(fallo: Fallo): string {
  if (typeof fallo === "object" && fallo !== null && "kind" in fallo) {
    return String((fallo as { kind: unknown }).kind);
  }
  return "interno";
}

// Subscribes to a native event; resolves with the operation that ends the subscription.
export function escuchar<T = unknown>(evento: string, fn: (carga: T) => void): Promise<() => void> {
  try {
    return runtime().escuchar(evento, fn as (carga: unknown) => void);
  } catch (e) {
    return Promise.reject(e);
  }
}

// Subscribes to a native event until the answered operation is called: a subscription that completes after
// that is ended at once, and nothing is delivered once it was called; a failure to subscribe is ignored.
export function escucharMientras<T = unknown>(evento: string, fn: (carga: T) => void): () => void {
  let vivo = true;
  let fin: (() => void) | null = null;
  escuchar<T>(evento, (carga) => {
    if (vivo) fn(carga);
  }).then(
    (terminar) => {
      if (vivo) fin = terminar;
      else terminar();
    },
    () => {},
  );
  return () => {
    vivo = false;
    fin?.();
    fin = null;
  };
}

export type Apariencia = "light" | "dark" | null;

// Light or dark appearance of the calling window; null follows the system.
export function fijarApariencia(tema: Apariencia): Promise<void> {
  return invocar("plugin:ventana|tema", { tema });
}

// Hides the calling window.
export function ocultarVentana(): Promise<void> {
  return invocar("plugin:ventana|ocultar");
}

// Zoom factor of the calling web view.
export function fijarZoomDeVista(factor: number): Promise<void> {
  return invocar("plugin:vista|zoom", { factor });
}

export function versionDeLaApp(): Promise<string> {
  return invocar<string>("plugin:app|version");
}

export function plataforma(): Promise<string> {
  return invocar<string>("plugin:so|plataforma");
}

// An update found by the shell's updater, as the shell answers it.
export interface Actualizacion {
  version: string;
  [campo: string]: unknown;
}

export function buscarActualizacion(): Promise<Actualizacion | null> {
  return invocar<Actualizacion | null>("plugin:actualizador|buscar");
}

export function descargarActualizacion(args: Record<string, unknown> = {}): Promise<unknown> {
  return invocar("plugin:actualizador|descargar", args);
}

export function instalarActualizacion(args: Record<string, unknown> = {}): Promise<unknown> {
  return invocar("plugin:actualizador|instalar", args);
}

export function reiniciarApp(): Promise<void> {
  return invocar("plugin:proceso|reiniciar");
}
