import { useEffect, useSyncExternalStore, type ReactNode } from "react";
import { useAjustes, type Tema } from "../ajustes/useAjustes";
import { fijarApariencia, type Apariencia } from "../shell";
import { actualizarFondo } from "./fondo";

const CONSULTA_OSCURO = "(prefers-color-scheme: dark)";

function suscribirOscuro(aviso: () => void) {
  const consulta = window.matchMedia(CONSULTA_OSCURO);
  consulta.addEventListener("change", aviso);
  return () => consulta.removeEventListener("change", aviso);
}

function sistemaOscuro() {
  return window.matchMedia(CONSULTA_OSCURO).matches;
}

const APARIENCIA: Record<Tema, Apariencia> = { sistema: null, oscuro: "dark", claro: "light" };

// Follows the chosen theme and the system's preference: the page's classes, the backdrop and the
// window's own appearance.
export function ControlTema({ children }: { children: ReactNode }) {
  const tema = useAjustes((s) => s.tema);
  const prefiereOscuro = useSyncExternalStore(suscribirOscuro, sistemaOscuro);
  const oscuro = tema === "oscuro" || (tema === "sistema" && prefiereOscuro);

  useEffect(() => {
    const raiz = document.documentElement;
    raiz.classList.toggle("dark", oscuro);
    raiz.classList.toggle("light", !oscuro);
    void actualizarFondo(oscuro);
  }, [oscuro]);

  useEffect(() => {
    try {
      fijarApariencia(APARIENCIA[tema] ?? null).catch(() => {});
    } catch {
      // the shell refused the appearance: the page's classes still follow the theme
    }
  }, [tema]);

  return children;
}
