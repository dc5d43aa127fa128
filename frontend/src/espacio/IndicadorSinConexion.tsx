import { WifiOff } from "lucide-react";
import { useTraduccion } from "../i18n";
import { useRed } from "../estado/red";

// Shown while the machine is offline.
export function IndicadorSinConexion() {
  const { t } = useTraduccion();
  const enLinea = useRed((s) => s.enLinea);
  if (enLinea) return null;
  return (
    <div
      role="status"
      title={t("red.sinConexionAyuda")}
      className="flex h-7 shrink-0 items-center gap-1.5 rounded-md border border-warn/40 bg-warn/10 px-2 text-xs font-medium text-warn"
    >
      <WifiOff size={14} aria-hidden="true" />
      <span className="max-sm:sr-only">{t("red.sinConexion")}</span>
    </div>
  );
}
