import { useReducedMotion } from "motion/react";
import { useEffect, useRef, useSyncExternalStore, type CSSProperties } from "react";
import { useOscuro } from "../tema/useOscuro";

interface Mancha {
  estilo: CSSProperties;
  color: string;
  periodo: number;
  inverso: boolean;
}

const MANCHAS: Mancha[] = [
  {
    estilo: { width: "34rem", height: "34rem", left: "-10rem", top: "-12rem" },
    color: "#db4241",
    periodo: 20,
    inverso: false,
  },
  {
    estilo: { width: "30rem", height: "30rem", right: "-8rem", top: "15%" },
    color: "#3a81d7",
    periodo: 26,
    inverso: true,
  },
  {
    estilo: { width: "26rem", height: "26rem", left: "35%", bottom: "-14rem" },
    color: "#1da871",
    periodo: 30,
    inverso: false,
  },
];

const FLOTAR: Keyframe[] = [
  { transform: "translate(0, 0) scale(1)" },
  { transform: "translate(48px, 32px) scale(1.1)" },
  { transform: "translate(0, 0) scale(1)" },
];

function suscribirVisibilidad(aviso: () => void) {
  document.addEventListener("visibilitychange", aviso);
  return () => document.removeEventListener("visibilitychange", aviso);
}

const documentoOculto = () => document.visibilityState === "hidden";

function ManchaDeColor({
  mancha,
  quieta,
  pausada,
  opacidad,
}: {
  mancha: Mancha;
  quieta: boolean;
  pausada: boolean;
  opacidad: number;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const animacion = useRef<Animation | null>(null);

  useEffect(() => {
    const el = ref.current;
    if (quieta || !el || typeof el.animate !== "function") return;
    const a = el.animate(FLOTAR, {
      duration: mancha.periodo * 1000,
      iterations: Infinity,
      easing: "ease-in-out",
      direction: mancha.inverso ? "reverse" : "normal",
    });
    animacion.current = a;
    return () => {
      a.cancel();
      animacion.current = null;
    };
  }, [quieta, mancha]);

  useEffect(() => {
    const a = animacion.current;
    if (!a) return;
    if (pausada) a.pause();
    else a.play();
  }, [pausada, quieta]);

  return (
    <div
      ref={ref}
      data-mancha=""
      className="absolute rounded-full"
      style={{ ...mancha.estilo, background: mancha.color, opacity: opacidad, filter: "blur(90px)" }}
    />
  );
}

// Three blurred colour blobs floating behind a screen; still while the document is hidden, and not
// moving at all when the system asks for reduced motion.
export function FondoAurora() {
  const reducido = useReducedMotion() ?? false;
  const oculto = useSyncExternalStore(suscribirVisibilidad, documentoOculto);
  const opacidad = useOscuro() ? 0.22 : 0.16;
  return (
    <div aria-hidden="true" className="pointer-events-none absolute inset-0 overflow-hidden">
      {MANCHAS.map((mancha) => (
        <ManchaDeColor key={mancha.color} mancha={mancha} quieta={reducido} pausada={oculto} opacidad={opacidad} />
      ))}
    </div>
  );
}
