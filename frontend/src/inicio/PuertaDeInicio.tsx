import { LoaderCircle } from "lucide-react";
import { Suspense } from "react";
import { useTraduccion } from "../i18n";
import { useSesion } from "../estado/sesion";
import { piezaAnimada } from "../animacion/piezaAnimada";
import { Bienvenida } from "./Bienvenida";

// The screens that the welcome screen does not need.
const PanelInicio = piezaAnimada(() => import("../panel/PanelInicio").then((m) => m.PanelInicio));
const PantallaBloqueo = piezaAnimada(() => import("./PantallaBloqueo").then((m) => m.PantallaBloqueo));

function Cargando() {
  const { t } = useTraduccion();
  return (
    <div role="status" aria-label={t("login.cargando")} className="flex h-full items-center justify-center text-faint">
      <LoaderCircle size={18} className="animate-spin" aria-hidden="true" />
    </div>
  );
}

// The screen of "/" by the session's state. The welcome screen comes with the page; the lock screen and
// the signed-in home are fetched when first shown, the loader standing in meanwhile. `alDibujarInicio` is
// told once the signed-in home has drawn.
export function PuertaDeInicio({ alDibujarInicio }: { alDibujarInicio?: () => void }) {
  const estado = useSesion((s) => s.estado);
  switch (estado) {
    case "arrancando":
      return <Cargando />;
    case "bloqueada":
      return (
        <Suspense fallback={<Cargando />}>
          <PantallaBloqueo />
        </Suspense>
      );
    case "dentro":
      return (
        <Suspense fallback={<Cargando />}>
          <PanelInicio alDibujar={alDibujarInicio} />
        </Suspense>
      );
    default:
      return <Bienvenida />;
  }
}
