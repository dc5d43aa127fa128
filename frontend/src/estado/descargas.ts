import { create } from "zustand";
import { comandos } from "../shell/comandos";

// The payload of "descarga-terminada".
export interface Aviso {
  nombre: string;
  ok: boolean;
  bloqueada: boolean;
}

export interface TiendaDescargas {
  aviso: Aviso | null;
  // Successful downloads since the page loaded.
  revision: number;
  cerrar(): void;
  mostrar(): void;
}

export const DURACION_AVISO_MS = 12_000;

export const useDescargas = create<TiendaDescargas>()((set) => ({
  aviso: null,
  revision: 0,
  cerrar: () => set({ aviso: null }),
  mostrar() {
    comandos.mostrar_descarga().catch(() => {});
  },
}));

let temporizador: ReturnType<typeof setTimeout> | null = null;

// One event: the notice shows it and the page's one hide timer starts again.
export function recibirDescarga(carga: unknown) {
  if (typeof carga !== "object" || carga === null) return;
  const c = carga as Record<string, unknown>;
  const aviso: Aviso = {
    nombre: typeof c.nombre === "string" ? c.nombre : "",
    ok: c.ok === true,
    bloqueada: c.bloqueada === true,
  };
  useDescargas.setState((s) => ({ aviso, revision: s.revision + (aviso.ok ? 1 : 0) }));
  if (temporizador !== null) clearTimeout(temporizador);
  temporizador = setTimeout(() => {
    temporizador = null;
    useDescargas.setState({ aviso: null });
  }, DURACION_AVISO_MS);
}

export function olvidarTemporizadorDeDescarga() {
  if (temporizador !== null) clearTimeout(temporizador);
  temporizador = null;
}
