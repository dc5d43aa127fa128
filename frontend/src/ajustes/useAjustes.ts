import { create } from "zustand";
import { comandos, type Ajustes, type ElementoPortapapeles, type Tema } from "../shell/comandos";

export type { Ajustes, ElementoPortapapeles, Tema };

export interface EstadoAjustes extends Ajustes {
  cargado: boolean;
  zoomEfectivo: number;
  cargar(): Promise<void>;
  cambiar(cambios: Partial<Ajustes>): void;
  marcarReciente(clave: string): void;
  fijarZoomEfectivo(zoom: number): void;
}

export const ESPERA_GUARDADO_MS = 300;
const MAX_RECIENTES = 6;

const CAMPOS = ["tema", "zoomUi", "zoomProductos", "recientes", "portapapeles"] as const;

function registro(s: Ajustes): Ajustes {
  return {
    tema: s.tema,
    zoomUi: s.zoomUi,
    zoomProductos: s.zoomProductos,
    recientes: s.recientes,
    portapapeles: s.portapapeles,
  };
}

function soloAjustes(valor: unknown): Partial<Ajustes> {
  if (typeof valor !== "object" || valor === null) return {};
  const fuente = valor as Record<string, unknown>;
  const salida: Record<string, unknown> = {};
  for (const campo of CAMPOS) if (campo in fuente) salida[campo] = fuente[campo];
  return salida as Partial<Ajustes>;
}

type Cambio = (s: Ajustes) => Partial<Ajustes> | null;

// One store per page. A change made before the first load has answered is shown at once and kept as a
// step; when the load answers, the loaded record is taken and those steps are applied to it again, and
// only then may a save run. So a save never writes defaults over the file's values, and a key marked
// recent before the load goes in front of the loaded keys instead of replacing them.
export function crearAjustes() {
  let temporizador: ReturnType<typeof setTimeout> | null = null;
  let guardadoRetenido = false;
  let pendientes: Cambio[] = [];
  // Counts the changes, so that a save's answer that arrives after a newer change does not undo it.
  let version = 0;

  return create<EstadoAjustes>()((set, get) => {
    function guardar() {
      temporizador = null;
      if (!get().cargado) {
        guardadoRetenido = true;
        return;
      }
      const enviada = version;
      comandos.ajustes_guardar(registro(get())).then(
        (guardado) => {
          if (version === enviada) set(soloAjustes(guardado));
        },
        () => {},
      );
    }

    function programar() {
      if (temporizador !== null) clearTimeout(temporizador);
      temporizador = setTimeout(guardar, ESPERA_GUARDADO_MS);
    }

    function aplicar(cambio: Cambio) {
      const parcial = cambio(get());
      if (parcial === null) return;
      version++;
      if (!get().cargado) pendientes.push(cambio);
      set(parcial);
      programar();
    }

    function terminarCarga(cargado: Partial<Ajustes>) {
      const pasos = pendientes;
      pendientes = [];
      set({ ...cargado, cargado: true });
      for (const paso of pasos) {
        const parcial = paso(get());
        if (parcial !== null) set(parcial);
      }
      if (guardadoRetenido) {
        guardadoRetenido = false;
        guardar();
      }
    }

    return {
      tema: "sistema",
      zoomUi: 1,
      zoomProductos: null,
      recientes: [],
      portapapeles: [],
      cargado: false,
      zoomEfectivo: 1,

      async cargar() {
        try {
          const leidos = await comandos.ajustes_leer();
          terminarCarga(soloAjustes(leidos));
        } catch {
          terminarCarga({});
        }
      },

      cambiar(cambios) {
        const parcial = soloAjustes(cambios);
        aplicar(() => parcial);
      },

      marcarReciente(clave) {
        aplicar((s) => {
          if (s.recientes[0] === clave) return null;
          return { recientes: [clave, ...s.recientes.filter((k) => k !== clave)].slice(0, MAX_RECIENTES) };
        });
      },

      fijarZoomEfectivo(zoom) {
        set({ zoomEfectivo: zoom });
      },
    };
  });
}

export const useAjustes = crearAjustes();
