import { useEffect, useRef } from "react";
import { escuchar } from "./index";

// Listens to a native event while the component is mounted. A subscription that completes after the
// component went away is ended at once; a failure to subscribe is ignored.
export function useEvento<T = unknown>(evento: string | null, fn: (carga: T) => void) {
  const ultima = useRef(fn);
  ultima.current = fn;
  useEffect(() => {
    if (evento === null) return;
    let vivo = true;
    let fin: (() => void) | null = null;
    escuchar<T>(evento, (carga) => {
      if (vivo) ultima.current(carga);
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
    };
  }, [evento]);
}
