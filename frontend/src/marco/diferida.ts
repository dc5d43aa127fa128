import { lazy, type ComponentType } from "react";

// A piece of the page drawn when first needed, like `lazy`, that can also be fetched ahead with `traer`.
// Once it has arrived it is drawn at once, in the same frame as what holds it: its waiting boundary is not
// shown for a turn (React then holds back the reveal of that boundary for a while).
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function diferida<M extends { default: ComponentType<any> }>(cargar: () => Promise<M>) {
  let llegada: M | undefined;
  let enCamino: Promise<M> | undefined;
  const traer = () =>
    (enCamino ??= cargar().then((modulo) => {
      llegada = modulo;
      return modulo;
    }));
  // A thenable that answers at once when the piece is already here.
  const ya = (modulo: M) => ({ then: (listo: (m: M) => void) => listo(modulo) }) as unknown as Promise<M>;
  const Componente = lazy(() => (llegada ? ya(llegada) : traer()));
  return Object.assign(Componente, { traer });
}

// Resolves a moment after the screen has been drawn with its fonts: the time to fetch what a click on it
// may need next, once everything it shows has arrived.
export function trasElPrimerDibujo(): Promise<void> {
  const fuentes = typeof document !== "undefined" && document.fonts ? document.fonts.ready : Promise.resolve();
  return fuentes.then(() => new Promise((listo) => requestAnimationFrame(() => setTimeout(listo, 300))));
}
