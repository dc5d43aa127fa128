import { CircleAlert, Download, FolderOpen, X } from "lucide-react";
import { m } from "motion/react";
import { useTraduccion } from "../i18n";
import { useDescargas } from "./descargas";

// The notice of the last download, in the top bar.
export function AvisoDescarga() {
  const { t } = useTraduccion();
  const aviso = useDescargas((s) => s.aviso);
  const cerrar = useDescargas((s) => s.cerrar);
  const mostrar = useDescargas((s) => s.mostrar);
  if (!aviso) return null;
  const texto = aviso.bloqueada
    ? t("descargas.bloqueada", { nombre: aviso.nombre })
    : aviso.ok
      ? t("descargas.hecha", { nombre: aviso.nombre })
      : t("descargas.fallo");
  const boton =
    "flex size-5 shrink-0 items-center justify-center rounded text-muted transition-colors hover:bg-hover hover:text-fg";
  return (
    <m.div
      role="status"
      initial={{ opacity: 0, y: -4 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.2 }}
      title={texto}
      className="flex h-7 max-w-[18rem] min-w-0 items-center max-lg:shrink-0 gap-1.5 rounded-md border border-line bg-card pr-1 pl-2 text-xs"
    >
      {aviso.ok ? (
        <Download size={14} className="shrink-0 text-ok" aria-hidden="true" />
      ) : (
        <CircleAlert size={14} className="shrink-0 text-bad" aria-hidden="true" />
      )}
      {/* Below 1024 px only the icon and the buttons show; the text stays the status's. */}
      <span className="min-w-0 truncate max-lg:sr-only">{texto}</span>
      {aviso.ok && (
        <button
          type="button"
          className={boton}
          aria-label={t("descargas.mostrar")}
          title={t("descargas.mostrar")}
          onClick={mostrar}
        >
          <FolderOpen size={13} aria-hidden="true" />
        </button>
      )}
      <button
        type="button"
        className={boton}
        aria-label={t("ajustes.cerrar")}
        title={t("ajustes.cerrar")}
        onClick={cerrar}
      >
        <X size={13} aria-hidden="true" />
      </button>
    </m.div>
  );
}
