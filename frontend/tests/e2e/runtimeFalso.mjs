// The page-side runtime as an init script: it answers commands from a script given by the test and
// records every call in window.__llamadas; window.__emitir(evento, carga) delivers an event.
export function scriptDeRuntime(guion) {
  return `(() => {
    const guion = ${JSON.stringify(guion)};
    const llamadas = [];
    const oyentes = new Map();
    window.__llamadas = llamadas;
    window.__emitir = (evento, carga) => { for (const fn of oyentes.get(evento) ?? []) fn(carga); };
    window.__kestrova = {
      invocar(nombre, args) {
        llamadas.push({ nombre, args });
        const r = guion[nombre];
        if (r === undefined) return Promise.reject("Command " + nombre + " not found");
        return "error" in r ? Promise.reject(r.error) : Promise.resolve(r.ok);
      },
      escuchar(evento, fn) {
        if (!oyentes.has(evento)) oyentes.set(evento, new Set());
        oyentes.get(evento).add(fn);
        return Promise.resolve(() => oyentes.get(evento).delete(fn));
      },
    };
  })();`;
}
