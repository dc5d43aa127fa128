import { useEffect, useEffectEvent } from "react";
import { escucharMientras } from "./index";

// Listens to a native event while the component is mounted, always with the latest handler.
export function useEvento<T = unknown>(evento: string | null, fn: (carga: T) => void) {
  const recibir = useEffectEvent(fn);
  useEffect(() => {
    if (evento === null) return;
    return escucharMientras<T>(evento, (carga) => recibir(carga));
  }, [evento]);
}
