import { LazyMotion, MotionConfig, MotionGlobalConfig } from "motion/react";
import { BrowserRouter } from "react-router";
import { Marco } from "../espacio/Marco";
import { iniciarTiendas } from "../estado";
import { useSesion } from "../estado/sesion";
import { cargarActualizacion } from "../piezas";

const cargarRasgos = () => import("../animacion/rasgos").then((m) => m.default);

// The window opens the entry document by its file name; the routes of the screens start at "/".
if (window.location.pathname === "/index.html") {
  window.history.replaceState(window.history.state, "", "/" + window.location.search + window.location.hash);
}

// With reduced motion every animation ends at once, as the page's own transitions do.
const movimientoReducido = window.matchMedia("(prefers-reduced-motion: reduce)");
const seguirMovimiento = () => {
  MotionGlobalConfig.skipAnimations = movimientoReducido.matches;
};
seguirMovimiento();
movimientoReducido.addEventListener("change", seguirMovimiento);

iniciarTiendas();
void useSesion.getState().recuperar();
void cargarActualizacion().then((m) => m.vigilarActualizaciones());

// The main window's root: animation features loaded on demand, motion that follows the system's
// reduced-motion preference, and the router on the browser history.
export default function RaizApp() {
  return (
    <LazyMotion features={cargarRasgos} strict>
      <MotionConfig reducedMotion="user">
        <BrowserRouter>
          <Marco />
        </BrowserRouter>
      </MotionConfig>
    </LazyMotion>
  );
}
