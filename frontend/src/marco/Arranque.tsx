import { lazy, StrictMode, Suspense } from "react";
import { ControlTema } from "../tema/ControlTema";
import { LimiteDeError } from "./LimiteDeError";

const cargarRaizApp = () => import("../app/RaizApp");
const cargarRaizCalculadora = () => import("../calculadora/RaizCalculadora");
const RaizApp = lazy(cargarRaizApp);
const RaizCalculadora = lazy(cargarRaizCalculadora);

// Starts fetching, with the entry script, the root of the window's first screen. It then arrives while the
// page is still loading, and the first screen is drawn whole at once. A failure shows when drawn.
export function adelantarPiezas(calculadora: boolean) {
  (calculadora ? cargarRaizCalculadora() : cargarRaizApp()).catch(() => {});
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
