import { AnimatePresence, m } from "motion/react";
import { useState } from "react";
import { useTraduccion } from "../i18n";
import { filaDe } from "../estado/servicios";
import { anillo, MAX_SOLUCIONES, nombreDeSolucion, pildora, Punto, type Seleccion } from "./partesDelEscaparate";
import { ETIQUETAS } from "./etiquetas";
import { CURVA_DE_ENTRADA } from "./movimiento";
import type { Solucion } from "./publicas";

// The panel of the chosen service in the showcase, opening and closing by its height; choosing another
// service closes the old panel before the new one opens. Drawn first with a service already chosen (a click
// that came before this piece), that service's panel opens as any other.
export function PanelesDeServicio({ seleccion, soluciones }: { seleccion: Seleccion | null; soluciones: Solucion[] }) {
  const [abrirLaPrimera] = useState(seleccion !== null);
  return (
    <AnimatePresence mode="wait" initial={abrirLaPrimera}>
      {seleccion && <PanelDeServicio key={seleccion.servicio} seleccion={seleccion} soluciones={soluciones} />}
    </AnimatePresence>
  );
}

function PanelDeServicio({ seleccion, soluciones }: { seleccion: Seleccion; soluciones: Solucion[] }) {
  const { t } = useTraduccion();
  const { servicio } = seleccion;
  const { tono } = filaDe(servicio);
  const restantes = soluciones.length - MAX_SOLUCIONES;
  return (
    <m.section
      role="region"
      aria-label={t("producto.nombre." + servicio)}
      initial={{ height: 0, opacity: 0 }}
      animate={{ height: "auto", opacity: 1 }}
      exit={{ height: 0, opacity: 0 }}
      transition={{ duration: 0.3, ease: CURVA_DE_ENTRADA }}
      className="w-full max-w-[36rem] overflow-hidden"
    >
      <div className="flex flex-col items-center gap-3 px-2 pt-4 pb-1">
        <p className="text-sm text-muted">{t("escaparate.lineas." + servicio)}</p>
        <ul className="flex flex-wrap justify-center gap-1.5">
          {ETIQUETAS[servicio].map((etiqueta, i) => (
            <m.li
              key={etiqueta}
              initial={{ opacity: 0 }}
              animate={{ opacity: 1 }}
              transition={{ duration: 0.25, delay: 0.05 + 0.03 * i }}
            >
              <span
                className={`${pildora} border-line text-xs`}
                style={seleccion.etiqueta === etiqueta ? anillo(tono) : undefined}
              >
                <Punto tono={tono} />
                {t(`escaparate.etiquetas.${servicio}.${etiqueta}`)}
              </span>
            </m.li>
          ))}
        </ul>
        {servicio === "crm" && (
          <div className="mt-1 flex flex-col items-center gap-2">
            <h3 className="text-xs font-medium text-faint">{t("escaparate.solucionesTitulo")}</h3>
            <ul className="flex flex-wrap justify-center gap-1.5">
              {soluciones.slice(0, MAX_SOLUCIONES).map((s, i) => (
                <m.li
                  key={s.id}
                  initial={{ opacity: 0 }}
                  animate={{ opacity: 1 }}
                  transition={{ duration: 0.25, delay: 0.25 + 0.025 * i }}
                >
                  <span className={`${pildora} border-line text-xs text-muted`}>{nombreDeSolucion(s)}</span>
                </m.li>
              ))}
              {restantes > 0 && (
                <m.li
                  initial={{ opacity: 0 }}
                  animate={{ opacity: 1 }}
                  transition={{ duration: 0.25, delay: 0.25 + 0.025 * MAX_SOLUCIONES }}
                >
                  <span className={`${pildora} border-line text-xs text-faint`}>
                    {t("escaparate.masSoluciones", { count: restantes })}
                  </span>
                </m.li>
              )}
            </ul>
          </div>
        )}
      </div>
    </m.section>
  );
}
