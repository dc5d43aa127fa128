import { ChevronDown, ExternalLink } from "lucide-react";
import { AnimatePresence, m } from "motion/react";
import { useId, useState } from "react";
import { useTraduccion } from "../i18n";
import { brillo, entradaDe, esServicio, filaDe, tileApagado } from "../estado/servicios";
import { ETIQUETAS } from "../inicio/etiquetas";
import { CURVA_DE_ENTRADA } from "../inicio/movimiento";
import { tonoDeClave, type EntradaCatalogo } from "../inicio/publicas";
import { comandos } from "../shell/comandos";

// A product of the public catalogue that the workspace does not include; it opens to say how to get it. Its
// height is its content's, as a product card's is (TarjetaProducto).
export function TarjetaCatalogo({ entrada, posicion }: { entrada: EntradaCatalogo; posicion: number }) {
  const { t } = useTraduccion();
  const [abierta, fijarAbierta] = useState(false);
  const id = useId();
  const servicio = esServicio(entrada.clave) ? entrada.clave : null;
  const { icono: Icono } = entradaDe({ clave: entrada.clave, servicio });
  const tono = servicio ? filaDe(servicio).tono : tonoDeClave(entrada.clave);
  const colores = tileApagado(tono);
  const nombre = entrada.nombre ?? t("producto.nombre." + entrada.clave);
  const resumen = servicio ? t("escaparate.lineas." + servicio) : (entrada.resumen ?? t("panel.productoGenerico"));
  return (
    <m.div
      initial={{ opacity: 0, y: 14 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.4, delay: 0.12 + 0.05 * posicion, ease: CURVA_DE_ENTRADA }}
      className="h-fit rounded-xl border border-dashed border-fg/15 bg-card/50"
    >
      <button
        type="button"
        aria-expanded={abierta}
        aria-controls={id}
        onClick={() => fijarAbierta((a) => !a)}
        className="flex w-full items-start gap-3 rounded-xl p-4 text-left transition-colors hover:bg-hover"
      >
        <span
          aria-hidden="true"
          className="flex size-9 shrink-0 items-center justify-center rounded-lg"
          style={{ background: colores.fondo, color: colores.texto }}
        >
          <Icono size={17} strokeWidth={2} />
        </span>
        <span className="min-w-0 flex-1">
          <span className="flex flex-wrap items-center gap-x-2 gap-y-1">
            <span className="font-semibold">{nombre}</span>
            <span className="rounded-full border border-line px-1.5 py-px text-[11px] text-faint">
              {t("panel.noIncluido")}
            </span>
          </span>
          <span className="mt-1 line-clamp-2 block text-sm text-muted">{resumen}</span>
        </span>
        <ChevronDown
          size={16}
          aria-hidden="true"
          className={`mt-0.5 shrink-0 text-faint transition-transform duration-200 ${abierta ? "rotate-180" : ""}`}
        />
      </button>
      <AnimatePresence initial={false}>
        {abierta && (
          <m.div
            id={id}
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ duration: 0.25, ease: CURVA_DE_ENTRADA }}
            className="overflow-hidden"
          >
            <div className="flex flex-col items-start gap-3 px-4 pb-4 pl-16">
              {servicio && (
                <ul className="flex flex-wrap gap-1.5">
                  {ETIQUETAS[servicio].map((etiqueta) => (
                    <li
                      key={etiqueta}
                      className="inline-flex items-center gap-1.5 rounded-full border border-line bg-card px-2 py-0.5 text-xs"
                    >
                      <span aria-hidden="true" className="size-1.5 rounded-full" style={{ background: brillo(tono) }} />
                      {t(`escaparate.etiquetas.${servicio}.${etiqueta}`)}
                    </li>
                  ))}
                </ul>
              )}
              <p className="text-sm text-muted">{t("panel.pideloAlAdmin")}</p>
              <button
                type="button"
                onClick={() => void comandos.ver_catalogo_en_la_web().catch(() => {})}
                className="inline-flex h-8 items-center gap-2 rounded-md border border-line bg-card px-3 text-sm font-medium transition-colors hover:bg-hover"
              >
                {t("panel.verEnLaWeb")}
                <ExternalLink size={14} aria-hidden="true" className="text-muted" />
              </button>
            </div>
          </m.div>
        )}
      </AnimatePresence>
    </m.div>
  );
}
