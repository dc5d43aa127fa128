import { useEffect, useRef, type CSSProperties } from "react";
import { useOscuro } from "../tema/useOscuro";
import { cuadrosDeIdaYVuelta, useDocumentoOculto, useMovimientoReducido } from "./movimiento";

interface Mancha {
  estilo: CSSProperties;
  fondo: string;
  periodo: number;
  inverso: boolean;
}

// Each blob is a disc of the given size drawn already blurred by 90 px: a radial gradient over a box grown by
// the blur's reach, so the compositor moves a still picture instead of blurring it again on every frame.
const DESVIO = 90;
const ALCANCE = 2.5 * DESVIO;

// The complementary error function, to within 1.5e-7 (Abramowitz and Stegun 7.1.26).
function erfc(x: number): number {
  const t = 1 / (1 + 0.3275911 * Math.abs(x));
  const y = t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
  const r = y * Math.exp(-x * x);
  return x >= 0 ? r : 2 - r;
}

// The gradient of a disc of radius `radio` px blurred by DESVIO, in the colour "#rrggbb".
function discoDifuminado(color: string, radio: number): string {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(color.slice(i, i + 2), 16));
  const paradas = [-3, -2, -1.5, -1, -0.5, 0, 0.5, 1, 1.5, 2, 2.5].map((k) => {
    const d = Math.max(0, radio + k * DESVIO);
    const a = 0.5 * erfc((d - radio) / (DESVIO * Math.SQRT2));
    return `rgb(${r} ${g} ${b} / ${a.toFixed(3)}) ${d.toFixed(0)}px`;
  });
  return `radial-gradient(circle closest-side, ${paradas.join(", ")})`;
}

const crecer = (medida: string) => `calc(${medida} - ${ALCANCE}px)`;
const caja = (rem: number) => `calc(${rem}rem + ${2 * ALCANCE}px)`;

const MANCHAS: Mancha[] = [
  {
    estilo: { width: caja(34), height: caja(34), left: crecer("-10rem"), top: crecer("-12rem") },
    fondo: discoDifuminado("#db4241", 34 * 8),
    periodo: 20,
    inverso: false,
  },
  {
    estilo: { width: caja(30), height: caja(30), right: crecer("-8rem"), top: crecer("15%") },
    fondo: discoDifuminado("#3a81d7", 30 * 8),
    periodo: 26,
    inverso: true,
  },
  {
    estilo: { width: caja(26), height: caja(26), left: crecer("35%"), bottom: crecer("-14rem") },
    fondo: discoDifuminado("#1da871", 26 * 8),
    periodo: 30,
    inverso: false,
  },
];

// At the middle of its period a blob is 48 px right, 32 px down and 1.1 times its size.
const flotar = (cuanto: number): Keyframe => ({
  transform: `translate(${48 * cuanto}px, ${32 * cuanto}px) scale(${1 + 0.1 * cuanto})`,
});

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
    const a = el.animate(cuadrosDeIdaYVuelta(mancha.periodo * 1000, flotar), {
      duration: mancha.periodo * 1000,
      iterations: Infinity,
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
      className="absolute"
      style={{ ...mancha.estilo, background: mancha.fondo, opacity: opacidad, willChange: "transform" }}
    />
  );
}

// Three blurred colour blobs floating behind a screen, run by the engine on the grid of ./movimiento; still
// while the document is hidden, and not moving at all when the system asks for reduced motion.
export function FondoAurora() {
  const reducido = useMovimientoReducido();
  const oculto = useDocumentoOculto();
  const opacidad = useOscuro() ? 0.22 : 0.16;
  return (
    <div aria-hidden="true" className="pointer-events-none absolute inset-0 overflow-hidden">
      {MANCHAS.map((mancha) => (
        <ManchaDeColor key={mancha.periodo} mancha={mancha} quieta={reducido} pausada={oculto} opacidad={opacidad} />
      ))}
    </div>
  );
}
