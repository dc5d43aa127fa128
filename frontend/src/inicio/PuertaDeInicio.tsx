import { LoaderCircle } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useSesion } from "../estado/sesion";
import { PanelInicio } from "../panel/PanelInicio";
import { Bienvenida } from "./Bienvenida";
import { PantallaBloqueo } from "./PantallaBloqueo";

// The screen of "/" by the session's state.
export function PuertaDeInicio() {
  const { t } = useTranslation();
  const estado = useSesion((s) => s.estado);
  switch (estado) {
    case "arrancando":
      return (
        <div
          role="status"
          aria-label={t("login.cargando")}
          className="flex h-full items-center justify-center text-faint"
        >
          <LoaderCircle size={18} className="animate-spin" aria-hidden="true" />
        </div>
      );
    case "bloqueada":
      return <PantallaBloqueo />;
    case "dentro":
      return <PanelInicio />;
    default:
      return <Bienvenida />;
  }
}
