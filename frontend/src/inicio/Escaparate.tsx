import { Suspense, useEffect, useRef, useState } from "react";
import { useTraduccion } from "../i18n";
import { filaDe, SERVICIOS, tile, type Servicio } from "../estado/servicios";
import { NUBE } from "./etiquetas";
import { piezaAnimada } from "../animacion/piezaAnimada";
import { trasElPrimerDibujo } from "../marco/diferida";
import { alPaso, cuadrosDeIdaYVuelta, entrada, useDocumentoOculto, useMovimientoReducido } from "./movimiento";
import { anillo, pildora, Punto, type Seleccion } from "./partesDelEscaparate";
import { useSoluciones } from "./publicas";

// The service panel, shown only after a click: fetched with the motion library once the showcase is drawn.
const cargarPanelesDeServicio = () => import("./PanelesDeServicio").then((m) => m.PanelesDeServicio);
const PanelesDeServicio = piezaAnimada(cargarPanelesDeServicio);

const adelantarPanelesDeServicio = () => void PanelesDeServicio.traer().catch(() => {});

// The cloud's pills vary by position in a cycle of five.
const TAMANOS = ["text-[13px]", "text-xs", "text-sm", "text-[11px]", "text-[13px]"];
const BORDES = ["border-line", "border-fg/15", "border-fg/25", "border-line", "border-fg/20"];

// The platform's services, their feature tags and the ready-made solutions, for a person not yet in.
export function Escaparate() {
  const { t } = useTraduccion();
  const soluciones = useSoluciones();
  const reducido = useMovimientoReducido();
  const oculto = useDocumentoOculto();
  const [seleccion, fijarSeleccion] = useState<Seleccion | null>(null);
  // The service panel is a piece of its own, fetched once the showcase is drawn or at the first choice.
  const [conPanel, fijarConPanel] = useState(false);
  useEffect(() => {
    let vivo = true;
    void trasElPrimerDibujo().then(() => {
      if (!vivo) return;
      adelantarPanelesDeServicio();
      fijarConPanel(true);
    });
    return () => {
      vivo = false;
    };
  }, []);
  const raiz = useRef<HTMLDivElement>(null);
  const haySeleccion = seleccion !== null;

  useEffect(() => {
    if (!haySeleccion) return;
    const tecla = (e: KeyboardEvent) => {
      if (e.key === "Escape") fijarSeleccion(null);
    };
    const pulsacion = (e: PointerEvent) => {
      if (raiz.current && e.target instanceof Node && !raiz.current.contains(e.target)) fijarSeleccion(null);
    };
    document.addEventListener("keydown", tecla);
    document.addEventListener("pointerdown", pulsacion);
    return () => {
      document.removeEventListener("keydown", tecla);
      document.removeEventListener("pointerdown", pulsacion);
    };
  }, [haySeleccion]);

  // The tags float for ever, run by the engine (see ./movimiento); paused while the document is hidden.
  const nube = useRef<HTMLUListElement>(null);
  const flotaciones = useRef<Animation[]>([]);
  useEffect(() => {
    const botones = nube.current?.querySelectorAll("button") ?? [];
    if (reducido) return;
    const todas = [...botones].flatMap((boton, i) => {
      if (typeof boton.animate !== "function") return [];
      const periodo = (5 + (i % 4)) * 1000;
      const subir = (cuanto: number): Keyframe => ({ transform: `translateY(${-2 * cuanto}px)` });
      return [
        boton.animate(cuadrosDeIdaYVuelta(periodo, subir), {
          duration: periodo,
          delay: alPaso(1000 + 130 * i),
          iterations: Infinity,
        }),
      ];
    });
    flotaciones.current = todas;
    return () => {
      for (const a of todas) a.cancel();
      flotaciones.current = [];
    };
  }, [reducido]);
  useEffect(() => {
    for (const a of flotaciones.current) {
      if (oculto) a.pause();
      else a.play();
    }
  }, [oculto, reducido]);

  const elegirServicio = (servicio: Servicio) =>
    fijarSeleccion((s) => (s?.servicio === servicio ? null : { servicio, etiqueta: null }));

  const etiquetaElegida = seleccion?.etiqueta ?? null;

  return (
    <div ref={raiz} className="mt-6 flex w-full flex-col items-center gap-4">
      <h2 className="text-[11px] font-semibold tracking-[0.12em] text-faint uppercase">{t("escaparate.titulo")}</h2>

      <ul aria-label={t("bienvenida.funciones")} className="flex flex-wrap justify-center gap-2">
        {SERVICIOS.map(({ servicio, tono, icono: Icono }, i) => {
          const elegido = seleccion?.servicio === servicio;
          const colores = tile(tono);
          return (
            <li
              key={servicio}
              className="entrada"
              style={entrada({ duracion: 0.4, retraso: 0.4 + 0.07 * i, subida: 10 })}
            >
              <button
                type="button"
                aria-pressed={elegido}
                onClick={() => elegirServicio(servicio)}
                className="flex items-center gap-2 rounded-full border border-line bg-card/80 py-1 pr-3.5 pl-1 text-sm font-medium transition-[opacity,box-shadow,background-color] duration-[250ms] hover:bg-card"
                style={{ opacity: seleccion && !elegido ? 0.5 : 1, ...(elegido ? anillo(tono) : {}) }}
              >
                <span
                  aria-hidden="true"
                  className="flex size-6 items-center justify-center rounded-full"
                  style={{ background: colores.fondo, color: colores.texto }}
                >
                  <Icono size={13} strokeWidth={2.2} />
                </span>
                {t("producto.nombre." + servicio)}
              </button>
            </li>
          );
        })}
      </ul>

      {(conPanel || seleccion) && (
        <Suspense fallback={null}>
          <PanelesDeServicio seleccion={seleccion} soluciones={soluciones} />
        </Suspense>
      )}

      <ul
        ref={nube}
        aria-label={t("escaparate.nube")}
        className="mt-2 flex max-w-[38rem] flex-wrap items-center justify-center gap-x-1.5 gap-y-2"
      >
        {NUBE.map(({ servicio, etiqueta }, i) => {
          const { tono } = filaDe(servicio);
          const elegida = seleccion?.servicio === servicio && etiquetaElegida === etiqueta;
          const apagada = seleccion !== null && seleccion.servicio !== servicio;
          return (
            <li
              key={servicio + "." + etiqueta}
              className="entrada"
              style={entrada({ duracion: 0.35, retraso: 0.6 + 0.03 * i, curva: false })}
            >
              <button
                type="button"
                aria-pressed={elegida}
                onClick={() => fijarSeleccion({ servicio, etiqueta })}
                className={`${pildora} ${TAMANOS[i % 5]} ${BORDES[i % 5]} transition-[opacity,box-shadow,background-color] duration-[250ms] hover:bg-card`}
                style={{ opacity: apagada ? 0.7 : 1, ...(elegida ? anillo(tono) : {}) }}
              >
                <Punto tono={tono} />
                {t(`escaparate.etiquetas.${servicio}.${etiqueta}`)}
              </button>
            </li>
          );
        })}
      </ul>

      <p aria-live="polite" className="min-h-10 max-w-[32rem] text-sm text-muted">
        {seleccion?.etiqueta ? (
          <>
            <span className="font-medium text-fg">
              {t(`escaparate.etiquetas.${seleccion.servicio}.${seleccion.etiqueta}`)}
            </span>
            {" · "}
            {t(`escaparate.detalle.${seleccion.servicio}.${seleccion.etiqueta}`)}
          </>
        ) : (
          t("escaparate.ayuda")
        )}
      </p>
    </div>
  );
}
