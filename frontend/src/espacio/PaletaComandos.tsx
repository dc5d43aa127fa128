import { lazy, Suspense, useEffect } from "react";
import { useInterfaz } from "../estado/interfaz";
import { conOrden } from "./reglas";

// The open palette is a piece of its own, fetched at its first opening.
const Paleta = lazy(() => import("./Paleta"));

// Command + K toggles the palette; each opening starts with an empty query and the first item.
export function PaletaComandos() {
  const abierta = useInterfaz((s) => s.paletaAbierta);
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (!conOrden(e) || e.key.toLowerCase() !== "k") return;
      e.preventDefault();
      const interfaz = useInterfaz.getState();
      interfaz.abrirPaleta(!interfaz.paletaAbierta);
    };
    window.addEventListener("keydown", tecla);
    return () => window.removeEventListener("keydown", tecla);
  }, []);
  return abierta ? (
    <Suspense fallback={null}>
      <Paleta />
    </Suspense>
  ) : null;
}
