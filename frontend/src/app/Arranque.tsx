import { StrictMode, Suspense } from "react";
import { diferida } from "../marco/diferida";
import { LimiteDeError } from "../marco/LimiteDeError";
import { ControlTema } from "../tema/ControlTema";

const RaizApp = diferida(() => import("./RaizApp"));
const RaizCalculadora = diferida(() => import("../calculadora/RaizCalculadora"));

// Starts fetching, with the entry script, the root of the window's first screen and the pieces that its
// first frame draws; resolves when they are here (or failed: a failure shows when drawn). Drawn after
// that, the first screen appears whole at once.
export function adelantarPiezas(calculadora: boolean): Promise<unknown> {
  const raiz = calculadora ? RaizCalculadora.traer() : RaizApp.traer().then((m) => m.piezasDelPrimerDibujo());
  return raiz.catch(() => {});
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
