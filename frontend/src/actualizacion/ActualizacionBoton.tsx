// The update button of the top bar: the download under way, the restart offer, the restart, or a failure.
import { ArrowUpCircle, LoaderCircle, TriangleAlert } from "lucide-react";
import { useTraduccion } from "../i18n";
import { useActualizacion } from "./modulo";

const BASE =
  "flex h-7 min-w-0 items-center gap-1.5 rounded-[6px] px-2.5 text-[12px] font-medium transition-colors disabled:opacity-60 max-lg:max-w-44 max-md:px-[7px]";
const BORDEADO = `${BASE} border border-line bg-card text-fg enabled:hover:bg-hover`;
const PRIMARIO = `${BASE} bg-brand-fill text-brand-fg enabled:hover:brightness-110`;

export default function ActualizacionBoton() {
  const { t } = useTraduccion();
  const fase = useActualizacion((s) => s.fase);
  const version = useActualizacion((s) => s.version);
  const motivo = useActualizacion((s) => s.motivo);
  const instalar = useActualizacion((s) => s.instalar);
  if (fase === "nada") return null;

  let clase = BORDEADO;
  let etiqueta: string;
  let ayuda: string;
  let icono;
  let activo = true;
  if (fase === "disponible" || fase === "descargando") {
    etiqueta = ayuda = t("actualizacion.descargando", { version });
    icono = <LoaderCircle size={13} className="shrink-0 animate-spin" aria-hidden="true" />;
    activo = false;
  } else if (fase === "lista") {
    clase = PRIMARIO;
    etiqueta = ayuda = t("actualizacion.lista", { version });
    icono = <ArrowUpCircle size={13} className="shrink-0" aria-hidden="true" />;
  } else if (fase === "reiniciando") {
    etiqueta = ayuda = t("actualizacion.reiniciar");
    icono = <LoaderCircle size={13} className="shrink-0 animate-spin" aria-hidden="true" />;
    activo = false;
  } else {
    etiqueta = t("actualizacion.fallo", { motivo: t(`actualizacion.motivo.${motivo ?? "otro"}`) });
    ayuda = t("actualizacion.falloAyuda");
    icono = <TriangleAlert size={13} className="shrink-0 text-warn" aria-hidden="true" />;
  }
  return (
    <button
      type="button"
      className={clase}
      title={ayuda}
      disabled={!activo}
      data-fase={fase}
      onClick={() => void instalar()}
    >
      {icono}
      {/* In a narrow window the label gives way to the other controls and the navigation: cut, or only the icon. */}
      <span className="truncate max-md:sr-only">{etiqueta}</span>
    </button>
  );
}
