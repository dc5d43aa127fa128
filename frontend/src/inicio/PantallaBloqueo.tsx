import { Lock } from "lucide-react";
import { m } from "motion/react";
import { useTraduccion } from "../i18n";
import { useSesion } from "../estado/sesion";

// The lock at opening: the verification was asked for as soon as the lock was known; the button asks
// again, and the other account signs out first.
export function PantallaBloqueo() {
  const { t } = useTraduccion();
  const desbloquear = useSesion((s) => s.desbloquear);
  const salir = useSesion((s) => s.salir);
  return (
    <div className="flex h-full items-center justify-center overflow-y-auto p-6">
      <m.div
        initial={{ opacity: 0, y: 4 }}
        animate={{ opacity: 1, y: 0 }}
        transition={{ duration: 0.16, ease: "easeOut" }}
        className="flex max-w-sm flex-col items-center gap-3 text-center"
      >
        <div className="flex size-10 items-center justify-center rounded-lg border border-line bg-card text-muted">
          <Lock size={18} aria-hidden="true" />
        </div>
        <h1 className="text-lg font-semibold">{t("bloqueo.titulo")}</h1>
        <p className="text-muted">{t("bloqueo.cuerpo")}</p>
        <button
          type="button"
          className="mt-2 h-9 rounded-lg bg-brand-fill px-5 font-medium text-brand-fg transition-opacity hover:opacity-90"
          onClick={() => void desbloquear()}
        >
          {t("bloqueo.desbloquear")}
        </button>
        <button
          type="button"
          className="text-sm text-muted underline-offset-2 transition-colors hover:text-fg hover:underline"
          onClick={() => void salir()}
        >
          {t("bloqueo.otraCuenta")}
        </button>
      </m.div>
    </div>
  );
}
