import { Check, LogOut, Settings, ShieldCheck, User } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { traduccion, useTraduccion } from "../i18n";
import { useNavegar } from "../marco/enrutador";
import { useInterfaz } from "../estado/interfaz";
import { useSesion } from "../estado/sesion";
import { comandos, type EstadoBloqueo } from "../shell/comandos";
import { salirAlInicio } from "./salir";

const elemento =
  "flex w-full items-center gap-2.5 rounded-md px-2.5 py-1.5 text-left text-sm transition-colors hover:bg-hover focus-visible:bg-hover";

// The account button and its menu: the person, the settings, the lock at opening where the device
// offers it, and the way out.
export function MenuCuenta() {
  const { t } = useTraduccion();
  const persona = useSesion((s) => s.persona);
  const dentro = useSesion((s) => s.estado === "dentro") && persona !== null;
  const [abierto, fijarAbierto] = useState(false);
  const [bloqueo, fijarBloqueo] = useState<EstadoBloqueo | null>(null);
  const raiz = useRef<HTMLDivElement>(null);
  const navegar = useNavegar();

  // The product view hides while the menu is open.
  useEffect(() => {
    useInterfaz.getState().abrirMenuCuenta(abierto);
  }, [abierto]);
  useEffect(() => () => useInterfaz.getState().abrirMenuCuenta(false), []);

  useEffect(() => {
    if (!abierto) return;
    let vigente = true;
    comandos.bloqueo_estado().then(
      (r) => {
        if (vigente) fijarBloqueo(r ?? null);
      },
      () => {
        if (vigente) fijarBloqueo(null);
      },
    );
    const fuera = (e: PointerEvent) => {
      if (raiz.current && e.target instanceof Node && !raiz.current.contains(e.target)) fijarAbierto(false);
    };
    const tecla = (e: KeyboardEvent) => {
      if (e.key === "Escape") fijarAbierto(false);
    };
    document.addEventListener("pointerdown", fuera);
    document.addEventListener("keydown", tecla);
    return () => {
      vigente = false;
      document.removeEventListener("pointerdown", fuera);
      document.removeEventListener("keydown", tecla);
    };
  }, [abierto]);

  const conmutarBloqueo = () => {
    if (!bloqueo) return;
    comandos.fijar_bloqueo(!bloqueo.activo, traduccion.t("bloqueo.mensaje")).then(
      (activo) => fijarBloqueo((b) => (b ? { ...b, activo: activo === true } : b)),
      () => {},
    );
  };

  return (
    <div ref={raiz} className="relative shrink-0">
      <button
        type="button"
        aria-label={t("nav.account")}
        title={t("nav.account")}
        aria-haspopup="menu"
        aria-expanded={abierto}
        onClick={() => fijarAbierto((a) => !a)}
        className={`flex size-8 items-center justify-center rounded-md transition-colors hover:bg-hover hover:text-fg ${
          abierto ? "bg-active text-fg" : "text-muted"
        }`}
      >
        <User size={16} aria-hidden="true" />
      </button>
      {abierto && (
        <div
          role="menu"
          aria-label={t("nav.account")}
          className="absolute top-full right-0 z-40 mt-1.5 w-56 animate-enter rounded-lg border border-line bg-popover p-1 shadow-lg shadow-black/10"
        >
          {dentro && (
            <>
              <p className="truncate px-2.5 pt-1.5 pb-2 text-xs text-faint" title={persona.email}>
                {persona.email}
              </p>
              <div className="mx-1 mb-1 border-t border-line" />
            </>
          )}
          <button
            type="button"
            role="menuitem"
            className={elemento}
            onClick={() => {
              fijarAbierto(false);
              useInterfaz.getState().abrirAjustes(true);
            }}
          >
            <Settings size={15} className="shrink-0 text-muted" aria-hidden="true" />
            {t("ajustes.titulo")}
          </button>
          {dentro && bloqueo?.disponible && (
            <button
              type="button"
              role="menuitemcheckbox"
              aria-checked={bloqueo.activo}
              className={elemento}
              onClick={conmutarBloqueo}
            >
              <ShieldCheck size={15} className="shrink-0 text-muted" aria-hidden="true" />
              <span className="min-w-0 flex-1">{t("bloqueo.pedir")}</span>
              {bloqueo.activo && <Check size={15} className="shrink-0 text-brand" aria-hidden="true" />}
            </button>
          )}
          {dentro && (
            <button
              type="button"
              role="menuitem"
              className={elemento}
              onClick={() => {
                fijarAbierto(false);
                salirAlInicio(navegar);
              }}
            >
              <LogOut size={15} className="shrink-0 text-muted" aria-hidden="true" />
              {t("login.salir")}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
