// The page-side runtime as an init script: it answers commands from a script given by the test and
// records every call in window.__llamadas; window.__emitir(evento, carga) delivers an event. A command
// scripted as {espera: true} stays unanswered until window.__responder(nombre, {ok} or {error}) settles
// its oldest waiting call.
export function scriptDeRuntime(guion) {
  return `(() => {
    const guion = ${JSON.stringify(guion)};
    const llamadas = [];
    const oyentes = new Map();
    const esperando = new Map();
    window.__llamadas = llamadas;
    window.__emitir = (evento, carga) => { for (const fn of oyentes.get(evento) ?? []) fn(carga); };
    window.__guion = guion;
    window.__responder = (nombre, r) => {
      const cola = esperando.get(nombre) ?? [];
      const llamada = cola.shift();
      if (!llamada) return false;
      "error" in r ? llamada.reject(r.error) : llamada.resolve(r.ok);
      return true;
    };
    window.__kestrova = {
      invocar(nombre, args) {
        llamadas.push({ nombre, args });
        const r = guion[nombre];
        if (r === undefined) return Promise.reject("Command " + nombre + " not found");
        if (r.espera) {
          return new Promise((resolve, reject) => {
            if (!esperando.has(nombre)) esperando.set(nombre, []);
            esperando.get(nombre).push({ resolve, reject });
          });
        }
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
