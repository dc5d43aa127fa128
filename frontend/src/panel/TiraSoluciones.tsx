import { useTraduccion } from "../i18n";
import { nombreDeSolucion } from "../inicio/partesDelEscaparate";
import { useSoluciones } from "../inicio/publicas";

const MOSTRADAS = 6;

// The ready-made solutions that install from the CRM, under its card.
export function TiraSoluciones() {
  const { t } = useTraduccion();
  const soluciones = useSoluciones();
  const restantes = soluciones.length - MOSTRADAS;
  return (
    <div className="mt-3 border-t border-line pt-2.5">
      <p className="text-[11px] font-medium text-faint">{t("panel.solucionesDeSerie")}</p>
      <ul className="mt-1.5 flex flex-wrap gap-1">
        {soluciones.slice(0, MOSTRADAS).map((s) => (
          <li
            key={s.id}
            className="max-w-full truncate rounded-full border border-line bg-surface/70 px-2 py-px text-[11px] text-muted"
          >
            {nombreDeSolucion(s)}
          </li>
        ))}
        {restantes > 0 && (
          <li className="rounded-full px-1.5 py-px text-[11px] text-faint">
            {t("escaparate.masSoluciones", { count: restantes })}
          </li>
        )}
      </ul>
    </div>
  );
}
