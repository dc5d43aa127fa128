import { ArrowRight, LoaderCircle } from "lucide-react";
import { traduccion, useTraduccion } from "../i18n";
import { useSesion } from "../estado/sesion";
import { useOscuro } from "../tema/useOscuro";
import { Escaparate } from "./Escaparate";
import { FondoAurora } from "./FondoAurora";
import { entrada } from "./movimiento";

// The text of the welcome screen's alert line: "login.errores." + the kind, or the "interno" text for a
// kind without one.
export function textoDeError(error: string, detalle: string | null): string {
  const clave = "login.errores." + error;
  if (/^[A-Za-z_]+$/.test(error) && traduccion.existe(clave)) return traduccion.t(clave, { nombre: detalle ?? "" });
  return traduccion.t("login.errores.interno");
}

const subir = (retraso: number) => entrada({ duracion: 0.5, retraso, subida: 14 });

export function Bienvenida() {
  const { t } = useTraduccion();
  const estado = useSesion((s) => s.estado);
  const error = useSesion((s) => s.error);
  const detalle = useSesion((s) => s.detalle);
  const entrar = useSesion((s) => s.entrar);
  const cancelar = useSesion((s) => s.cancelar);
  const oscuro = useOscuro();
  const entrando = estado === "entrando";
  const etiqueta = "col-start-1 row-start-1 inline-flex items-center justify-center gap-2";
  const enlace = "text-sm text-muted underline underline-offset-2 transition-colors hover:text-fg";

  return (
    <div className="relative h-full overflow-hidden">
      <FondoAurora />
      <div className="relative h-full overflow-y-auto">
        <div className="mx-auto flex min-h-full w-full max-w-[42rem] flex-col items-center justify-center px-6 py-6 text-center">
          <img
            src={oscuro ? "/marca/logo-kestrova-white.png" : "/marca/logo-kestrova.png"}
            alt="Kestrova"
            className="entrada h-9 w-auto"
            style={entrada({ duracion: 0.5, escala: 0.92 })}
          />
          <h1
            className="entrada mt-6 text-[26px] leading-tight font-semibold tracking-tight text-balance sm:text-[30px]"
            style={subir(0.1)}
          >
            {t("bienvenida.titulo")}
          </h1>
          <p className="entrada mt-3 max-w-[32rem] text-[15px] leading-6 text-pretty text-muted" style={subir(0.18)}>
            {t("bienvenida.subtitulo")}
          </p>
          <div className="entrada mt-6 flex flex-col items-center gap-3" style={subir(0.26)}>
            {/* Both labels share one cell, the one not shown kept invisible, so the button keeps its width. */}
            <button
              type="button"
              disabled={entrando}
              onClick={() => void entrar()}
              className="inline-grid h-10 items-center rounded-lg bg-brand-fill px-5 font-medium text-brand-fg shadow-sm transition-opacity hover:opacity-90 disabled:cursor-default disabled:hover:opacity-100"
            >
              <span className={`${etiqueta} ${entrando ? "" : "invisible"}`} aria-hidden={!entrando}>
                <LoaderCircle size={16} className={entrando ? "animate-spin" : ""} aria-hidden="true" />
                {t("login.esperando")}
              </span>
              <span className={`${etiqueta} ${entrando ? "invisible" : ""}`} aria-hidden={entrando}>
                {t("home.signIn")}
                <ArrowRight size={16} aria-hidden="true" />
              </span>
            </button>
            {entrando ? (
              <button type="button" className={enlace} onClick={cancelar}>
                {t("login.cancelar")}
              </button>
            ) : (
              <button type="button" className={enlace} onClick={() => void entrar(true)}>
                {t("login.otraCuenta")}
              </button>
            )}
            {/* The line's room is kept when there is no error, so that one appearing moves nothing. */}
            <div className="min-h-5">
              {error !== null && (
                <p role="alert" className="max-w-[28rem] text-sm text-balance text-bad">
                  {textoDeError(error, detalle)}
                </p>
              )}
            </div>
          </div>
          <Escaparate />
          <p className="mt-6 text-xs text-faint">{t("bienvenida.pie")}</p>
        </div>
      </div>
    </div>
  );
}
