import { comandos } from "../shell/comandos";

type ComandosDeFondo = Pick<typeof comandos, "window_backdrop_kind" | "window_set_backdrop">;

// The window backdrop behind the page. The kind is asked once; updates run one after another in the
// order requested, and the native backdrop is set only when its wanted state changes.
export function crearControlDeFondo(llamar: ComandosDeFondo = comandos, raiz: HTMLElement = document.documentElement) {
  let tipo: Promise<string> | null = null;
  let cola: Promise<void> = Promise.resolve();
  let aplicado: string | null = null;

  function tipoDeFondo(): Promise<string> {
    if (tipo === null) {
      tipo = llamar.window_backdrop_kind().then(
        (k) => (typeof k === "string" ? k : "none"),
        () => "none",
      );
    }
    return tipo;
  }

  async function paso(oscuro: boolean) {
    const soportado = (await tipoDeFondo()) !== "none";
    if (soportado) raiz.setAttribute("data-vibrancy", "on");
    else raiz.removeAttribute("data-vibrancy");
    const deseado = soportado ? `on:${oscuro}` : "off";
    if (deseado === aplicado) return;
    try {
      await llamar.window_set_backdrop(soportado, oscuro);
      aplicado = deseado;
    } catch {
      raiz.removeAttribute("data-vibrancy");
      aplicado = null;
    }
  }

  return {
    actualizar(oscuro: boolean): Promise<void> {
      cola = cola.then(() => paso(oscuro));
      return cola;
    },
  };
}

let dePagina: ReturnType<typeof crearControlDeFondo> | null = null;

export function actualizarFondo(oscuro: boolean): Promise<void> {
  dePagina ??= crearControlDeFondo();
  return dePagina.actualizar(oscuro);
}
