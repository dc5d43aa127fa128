import { ArrowUpRight } from "lucide-react";
import { m } from "motion/react";
import { useId, type CSSProperties, type ReactNode } from "react";
import { useTraduccion } from "../i18n";
import { brillo, entradaDe, servicioDe, tile } from "../estado/servicios";
import { teclaDeOrden } from "../espacio/reglas";
import { entrada } from "../inicio/movimiento";
import type { Producto } from "../shell/comandos";

// Command + 2 to 9 open the first eight products.
export const TARJETAS_CON_ATAJO = 8;

export function Tecla({ children }: { children: ReactNode }) {
  return (
    <kbd className="inline-flex h-5 shrink-0 items-center rounded border border-line bg-surface px-1.5 font-sans text-[11px] leading-none font-medium text-faint">
      {children}
    </kbd>
  );
}

export function TarjetaProducto({
  producto,
  posicion,
  abrir,
  extra,
}: {
  producto: Producto;
  posicion: number;
  abrir: () => void;
  extra?: ReactNode;
}) {
  const { t } = useTraduccion();
  const { icono: Icono, tono } = entradaDe(producto);
  const colores = tile(tono);
  const servicio = servicioDe(producto);
  const descripcion = useId();
  const atajo = posicion < TARJETAS_CON_ATAJO ? posicion + 2 : null;
  // The card is the product's button, named by the product alone; the extra content (the solutions strip)
  // sits in the card outside the button, and the button's layer over the whole card takes its clicks. Its
  // entrance is the engine's own animation: the card never waits on a script's frame to show. Its height is
  // its content's by "fit-content", not "auto": WebKit keeps a grid row's height from before a width change
  // while an auto-height item is aligned to the top of it.
  return (
    <m.div
      whileHover={{ y: -3 }}
      whileTap={{ scale: 0.985 }}
      transition={{ type: "spring", stiffness: 420, damping: 30 }}
      style={
        {
          ...entrada({ duracion: 0.4, retraso: 0.12 + 0.06 * posicion, subida: 14 }),
          "--brillo": brillo(tono),
        } as CSSProperties
      }
      className="entrada group relative flex h-fit min-h-36 flex-col rounded-xl border border-line bg-card p-4 text-left transition-[border-color,box-shadow] hover:border-[var(--brillo)] hover:shadow-[0_10px_28px_-14px_var(--brillo)]"
    >
      <button
        type="button"
        onClick={abrir}
        aria-label={producto.nombre}
        aria-describedby={descripcion}
        aria-keyshortcuts={atajo === null ? undefined : `${teclaDeOrden() === "Ctrl" ? "Control" : "Meta"}+${atajo}`}
        className="flex flex-1 flex-col text-left after:absolute after:inset-0 after:rounded-xl focus-visible:outline-none focus-visible:after:outline-2 focus-visible:after:outline-offset-2 focus-visible:after:outline-brand"
      >
        <div className="flex w-full items-start justify-between">
          <span
            aria-hidden="true"
            className="flex size-10 items-center justify-center rounded-lg"
            style={{ background: colores.fondo, color: colores.texto }}
          >
            <Icono size={19} strokeWidth={2} />
          </span>
          <ArrowUpRight
            size={16}
            aria-hidden="true"
            className="text-faint opacity-0 transition-[opacity,transform] group-hover:translate-x-0.5 group-hover:-translate-y-0.5 group-hover:opacity-100"
          />
        </div>
        <div className="mt-auto w-full pt-5">
          <div className="flex items-center gap-2">
            <span className="min-w-0 flex-1 truncate text-[15px] font-semibold">{producto.nombre}</span>
            {atajo !== null && (
              <Tecla>
                {teclaDeOrden()} {atajo}
              </Tecla>
            )}
          </div>
          <p id={descripcion} className="mt-1 line-clamp-2 text-sm text-muted">
            {t("producto.desc." + servicio, { nombre: producto.nombre })}
          </p>
        </div>
      </button>
      {extra}
    </m.div>
  );
}
