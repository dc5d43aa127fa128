// The recent documents dialog: the files downloaded in this run, each opened with its default
// application or revealed in its folder.
import { File, FileText, FolderOpen, X } from "lucide-react";
import { useEffect, useId, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useTraduccion } from "../i18n";
import { useDescargas } from "../estado/descargas";
import { useInterfaz } from "../estado/interfaz";
import { comandos, type Documento } from "../shell/comandos";

// Only well-formed records are drawn; anything else in the answer reads as an empty list.
function leerLista(valor: unknown): Documento[] {
  if (!Array.isArray(valor)) return [];
  return valor.filter(
    (d): d is Documento =>
      typeof d === "object" && d !== null && typeof d.id === "number" && typeof d.nombre === "string",
  );
}

// Asks for the list when drawn and again on every successful download; an answer that comes after the
// dialog was closed, or after a newer request, is dropped.
function useDocumentos(): Documento[] {
  const revision = useDescargas((s) => s.revision);
  const [lista, setLista] = useState<Documento[]>([]);
  useEffect(() => {
    let vigente = true;
    comandos
      .documentos_recientes()
      .then((v) => vigente && setLista(leerLista(v)))
      .catch(() => vigente && setLista([]));
    return () => {
      vigente = false;
    };
  }, [revision]);
  return lista;
}

const cerrar = () => useInterfaz.getState().abrirDocumentos(false);

const CONTROLES = "button, a[href], input, select, textarea, [role='button'], [tabindex]";

// A press on the layer closes the dialog and is, in the same press, a press on the control under it (the
// rail's buttons, the navigation): a person clicking what they see does not have to click twice. The
// engine's own click of that press is dropped, so the control acts once.
function pulsarCapa(e: ReactPointerEvent<HTMLDivElement>) {
  if (e.target !== e.currentTarget) return;
  e.currentTarget.style.pointerEvents = "none";
  const debajo = document.elementFromPoint?.(e.clientX, e.clientY)?.closest<HTMLElement>(CONTROLES) ?? null;
  cerrar();
  if (!debajo) return;
  const tapar = (c: MouseEvent) => {
    if (c.isTrusted && c.target instanceof Node && debajo.contains(c.target)) {
      c.stopImmediatePropagation();
      c.preventDefault();
    }
  };
  const soltar = (s: PointerEvent) => {
    window.removeEventListener("pointerup", soltar, true);
    window.removeEventListener("pointercancel", soltar, true);
    if (s.type !== "pointerup" || !debajo.isConnected) return;
    const aqui = document.elementFromPoint(s.clientX, s.clientY)?.closest(CONTROLES);
    if (aqui !== debajo) return;
    window.addEventListener("click", tapar, true);
    setTimeout(() => window.removeEventListener("click", tapar, true), 0);
    debajo.click();
  };
  window.addEventListener("pointerup", soltar, true);
  window.addEventListener("pointercancel", soltar, true);
}

function Dialogo() {
  const { t } = useTraduccion();
  const titulo = useId();
  const lista = useDocumentos();
  const boton =
    "flex size-7 shrink-0 items-center justify-center rounded-md text-muted transition-colors hover:bg-hover hover:text-fg";
  return (
    <div className="fixed inset-0 z-50 flex justify-center bg-black/30 px-4 pt-[15vh]" onPointerDown={pulsarCapa}>
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titulo}
        className="flex h-fit max-h-[75vh] w-full max-w-[512px] animate-enter flex-col overflow-hidden rounded-lg border border-line bg-popover text-fg shadow-xl"
      >
        <header className="flex h-11 shrink-0 items-center gap-2 border-b border-line pr-2 pl-4">
          <File size={16} className="shrink-0 text-muted" aria-hidden="true" />
          <h2 id={titulo} className="min-w-0 flex-1 truncate text-sm font-medium">
            {t("documentos.titulo")}
          </h2>
          <button
            type="button"
            className={boton}
            aria-label={t("ajustes.cerrar")}
            title={t("ajustes.cerrar")}
            onClick={cerrar}
          >
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        <div className="max-h-[320px] overflow-y-auto p-3">
          {lista.length === 0 ? (
            <p className="px-4 py-8 text-center text-sm text-faint">{t("documentos.vacio")}</p>
          ) : (
            <ul className="flex flex-col gap-1.5">
              {lista.map((d) => (
                <li
                  key={d.id}
                  className="flex items-center gap-2 rounded-md border border-line bg-card py-1 pr-1 pl-2.5"
                >
                  <FileText size={16} className="shrink-0 text-muted" aria-hidden="true" />
                  <button
                    type="button"
                    className="min-w-0 flex-1 truncate text-left text-sm hover:underline"
                    title={d.nombre}
                    onClick={() => void comandos.abrir_documento(d.id).catch(() => {})}
                  >
                    {d.nombre}
                  </button>
                  <button
                    type="button"
                    className={boton}
                    aria-label={t("documentos.mostrar")}
                    title={t("documentos.mostrar")}
                    onClick={() => void comandos.mostrar_documento(d.id).catch(() => {})}
                  >
                    <FolderOpen size={15} aria-hidden="true" />
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      </div>
    </div>
  );
}

// Drawn by the layout while `documentosAbiertos` is true; each opening starts afresh.
export default function DialogoDocumentos() {
  const abierto = useInterfaz((s) => s.documentosAbiertos);
  return abierto ? <Dialogo /> : null;
}
