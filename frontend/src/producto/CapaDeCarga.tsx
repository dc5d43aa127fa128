import { Hourglass, RotateCw, TriangleAlert, WifiOff } from "lucide-react";
import { m, useReducedMotion } from "motion/react";
import { useTraduccion } from "../i18n";
import { entradaDe, tile } from "../estado/servicios";
import { FondoAurora } from "../inicio/FondoAurora";
import type { Producto } from "../shell/comandos";
import type { EstadoDeCarga } from "./estadoDeCarga";

// Covers the product area until the product's view is showing; fades in after `retraso` seconds.
export function CapaDeCarga({
  producto,
  retraso,
  estado,
  reintentar,
}: {
  producto: Producto;
  retraso: number;
  estado: EstadoDeCarga;
  reintentar: () => void;
}) {
  const { t } = useTraduccion();
  const { icono: Icono, tono } = entradaDe(producto);
  const colores = tile(tono);
  const quieta = useReducedMotion() ?? false;
  const linea =
    estado === "cargando"
      ? t("producto.abriendo", { nombre: producto.nombre })
      : estado === "lento"
        ? t("producto.lento", { nombre: producto.nombre })
        : estado === "detenido"
          ? t("producto.detenido", { nombre: producto.nombre })
          : t("red.sinConexion");
  const ayuda =
    estado === "lento"
      ? t("producto.lentoAyuda")
      : estado === "detenido"
        ? t("producto.detenidoAyuda")
        : t("red.sinConexionAyuda");
  // Offline and stopped are warnings in a bordered square; the others wear the product's colours.
  const aviso = estado === "sinConexion" || estado === "detenido";
  return (
    <m.div
      role="status"
      aria-live="polite"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      transition={{ duration: 0.25, delay: retraso }}
      className="absolute inset-0 overflow-hidden bg-canvas"
    >
      <FondoAurora />
      <div className="relative flex h-full flex-col items-center justify-center gap-4 p-6 text-center">
        <m.div
          aria-hidden="true"
          className={`flex size-14 items-center justify-center rounded-2xl ${aviso ? "border border-line bg-card text-warn" : ""}`}
          style={aviso ? undefined : { background: colores.fondo, color: colores.texto }}
          animate={estado === "cargando" ? { scale: [1, 1.07, 1] } : { scale: 1 }}
          transition={
            estado === "cargando" ? { duration: 1.8, repeat: Infinity, ease: "easeInOut" } : { duration: 0.2 }
          }
        >
          {estado === "cargando" ? (
            <Icono size={24} strokeWidth={2} />
          ) : estado === "lento" ? (
            <Hourglass size={22} strokeWidth={2} />
          ) : estado === "detenido" ? (
            <TriangleAlert size={22} strokeWidth={2} />
          ) : (
            <WifiOff size={22} strokeWidth={2} />
          )}
        </m.div>
        <div className="flex max-w-[26rem] flex-col gap-1.5">
          <p className="text-[15px] font-medium">{linea}</p>
          {estado !== "cargando" && <p className="text-sm text-pretty text-muted">{ayuda}</p>}
        </div>
        {estado === "cargando" ? (
          <div aria-hidden="true" className="h-1 w-40 overflow-hidden rounded-full bg-line">
            <m.div
              className="h-full w-1/3 rounded-full bg-brand"
              initial={{ x: quieta ? "100%" : "-100%" }}
              animate={{ x: quieta ? "100%" : "300%" }}
              transition={{ duration: 1.4, repeat: Infinity, ease: "easeInOut" }}
            />
          </div>
        ) : (
          <button
            type="button"
            onClick={reintentar}
            className="inline-flex h-8 items-center gap-2 rounded-md border border-line bg-card px-3.5 text-sm font-medium transition-colors hover:bg-hover"
          >
            <RotateCw size={14} aria-hidden="true" />
            {t("red.reintentar")}
          </button>
        )}
      </div>
    </m.div>
  );
}
