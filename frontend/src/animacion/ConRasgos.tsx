// The motion of the pieces that animate with the motion library: its features, loaded on first use, and
// the system's reduced-motion preference, under which every such animation ends at once.
import { LazyMotion, MotionConfig, MotionGlobalConfig } from "motion/react";
import type { ReactNode } from "react";

export const cargarRasgos = () => import("./rasgos").then((m) => m.default);

const movimientoReducido = window.matchMedia("(prefers-reduced-motion: reduce)");
const seguirMovimiento = () => {
  MotionGlobalConfig.skipAnimations = movimientoReducido.matches;
};
seguirMovimiento();
movimientoReducido.addEventListener("change", seguirMovimiento);

export function ConRasgos({ children }: { children: ReactNode }) {
  return (
    <LazyMotion features={cargarRasgos} strict>
      <MotionConfig reducedMotion="user">{children}</MotionConfig>
    </LazyMotion>
  );
}
