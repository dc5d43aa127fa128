import { LazyMotion, MotionConfig } from "motion/react";
import { BrowserRouter } from "react-router";
import { cargarActualizacion } from "../piezas";

const cargarRasgos = () => import("../animacion/rasgos").then((m) => m.default);

void cargarActualizacion().then((m) => m.vigilarActualizaciones());

// The main window's root: animation features loaded on demand, motion that follows the system's
// reduced-motion preference, and the router on the browser history. The workspace is drawn inside.
export default function RaizApp() {
  return (
    <LazyMotion features={cargarRasgos} strict>
      <MotionConfig reducedMotion="user">
        <BrowserRouter>
          <main className="h-full bg-canvas" />
        </BrowserRouter>
      </MotionConfig>
    </LazyMotion>
  );
}
