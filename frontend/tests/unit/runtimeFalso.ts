// A page-side runtime for tests: answers commands with the given handlers and records every call.
type Manejador = (args: Record<string, unknown>) => unknown;

export interface Llamada {
  nombre: string;
  args: Record<string, unknown>;
}

export function instalarRuntime(manejadores: Record<string, Manejador> = {}) {
  const llamadas: Llamada[] = [];
  const oyentes = new Map<string, Set<(carga: unknown) => void>>();
  window.__kestrova = {
    invocar(nombre, args) {
      llamadas.push({ nombre, args });
      const m = manejadores[nombre];
      if (!m) return Promise.reject(`Command ${nombre} not found`);
      try {
        return Promise.resolve(m(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    escuchar(evento, fn) {
      if (!oyentes.has(evento)) oyentes.set(evento, new Set());
      oyentes.get(evento)!.add(fn);
      return Promise.resolve(() => oyentes.get(evento)!.delete(fn));
    },
  };
  return {
    llamadas,
    de: (nombre: string) => llamadas.filter((l) => l.nombre === nombre),
    emitir(evento: string, carga: unknown) {
      for (const fn of oyentes.get(evento) ?? []) fn(carga);
    },
    oyentes: (evento: string) => oyentes.get(evento)?.size ?? 0,
  };
}
