import { useSyncExternalStore } from "react";

function suscribir(aviso: () => void) {
  const observador = new MutationObserver(aviso);
  observador.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
  return () => observador.disconnect();
}

const oscuro = () => document.documentElement.classList.contains("dark");

// Whether the page is drawn in the dark theme: the root element carries the class "dark".
export function useOscuro(): boolean {
  return useSyncExternalStore(suscribir, oscuro);
}
