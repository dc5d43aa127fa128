import { lazy, StrictMode, Suspense } from "react";
import { ControlTema } from "../tema/ControlTema";
import { LimiteDeError } from "./LimiteDeError";

const cargarRaizApp = () => import("../app/RaizApp");
const cargarRaizCalculadora = () => import("../calculadora/RaizCalculadora");
const RaizApp = lazy(cargarRaizApp);
const RaizCalculadora = lazy(cargarRaizCalculadora);

// Starts fetching, with the entry script, the pieces the window's first screen needs: its root and, for the
// main window, the animation features. They then arrive while the page is still loading, and the first
// screen is drawn whole at once instead of piece by piece after the load. A failure shows when drawn.
export function adelantarPiezas(calculadora: boolean) {
  const piezas = calculadora ? [cargarRaizCalculadora()] : [cargarRaizApp(), import("../animacion/rasgos")];
  for (const p of piezas) p.catch(() => {});
}

// The page is the calculator when its query's `utilidad` is "calculadora".
export function esCalculadora(busqueda: string): boolean {
  return new URLSearchParams(busqueda).get("utilidad") === "calculadora";
}

export function Arranque({ calculadora }: { calculadora: boolean }) {
  return (
    <StrictMode>
      <LimiteDeError>
        <ControlTema>
          <Suspense fallback={null}>{calculadora ? <RaizCalculadora /> : <RaizApp />}</Suspense>
        </ControlTema>
      </LimiteDeError>
    </StrictMode>
  );
}
