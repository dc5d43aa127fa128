import { useTranslation } from "react-i18next";
import { useSesion } from "../estado/sesion";

// Signed in: the person and the way out. The signed-in home takes this place.
export function SesionAbierta() {
  const { t } = useTranslation();
  const persona = useSesion((s) => s.persona);
  const salir = useSesion((s) => s.salir);
  return (
    <section
      aria-label={persona?.email ?? ""}
      className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center"
    >
      {persona?.nombre && <p className="text-lg font-semibold">{persona.nombre}</p>}
      <p className="text-muted">{persona?.email}</p>
      <button
        type="button"
        className="h-8 rounded-md border border-line bg-card px-4 text-sm transition-colors hover:bg-hover"
        onClick={() => void salir()}
      >
        {t("login.salir")}
      </button>
    </section>
  );
}
