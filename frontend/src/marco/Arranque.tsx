import { lazy, StrictMode, Suspense } from "react";
import { ControlTema } from "../tema/ControlTema";
import { LimiteDeError } from "./LimiteDeError";

const RaizApp = lazy(() => import("../app/RaizApp"));
const RaizCalculadora = lazy(() => import("../calculadora/RaizCalculadora"));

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
