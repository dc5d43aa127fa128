import { Calculator, Check, ChevronRight, ClipboardList, Copy, Star, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTraduccion } from "../i18n";
import { useInterfaz } from "../estado/interfaz";
import { comandos, type ElementoPortapapeles } from "../shell/comandos";
import { alternarFijado, COPIADO_MS, esAtajoDelPanel, PAUSA_MS, recibir } from "./historial";

const botonIcono =
  "flex h-7 w-7 items-center justify-center rounded-md text-muted transition-colors hover:bg-hover hover:text-fg";

// The clipboard history at the right edge of the main window: it collects what is copied anywhere while
// the application runs and puts an entry back on the clipboard, returning the focus to the open product.
export default function PanelPortapapeles() {
  const { t } = useTraduccion();
  const abierto = useInterfaz((s) => s.portapapelesAbierto);
  const [historial, fijarHistorial] = useState<ElementoPortapapeles[]>([]);
  const [captura, fijarCaptura] = useState(true);
  // A read's failure lasts until a read succeeds, a copy's until a copy does: reading and writing use
  // different tools, so a good read says nothing of a failed copy.
  const [errorDeLectura, fijarErrorDeLectura] = useState(false);
  const [errorDeCopia, fijarErrorDeCopia] = useState(false);
  const [copiado, fijarCopiado] = useState<string | null>(null);
  const ultimo = useRef<string | null>(null);

  // One read at a time; the next one 1.5 s after each answer. A read that answers after capture was
  // turned off or the panel went away changes nothing.
  useEffect(() => {
    if (!captura) return;
    let vivo = true;
    let espera: ReturnType<typeof setTimeout> | undefined;
    const leer = () => {
      comandos
        .portapapeles_leer()
        .then(
          (texto) => {
            if (!vivo) return;
            fijarErrorDeLectura(false);
            const leido = typeof texto === "string" ? texto : "";
            if (leido !== ultimo.current) {
              ultimo.current = leido;
              fijarHistorial((h) => recibir(h, leido));
            }
          },
          () => {
            if (vivo) fijarErrorDeLectura(true);
          },
        )
        .finally(() => {
          if (vivo) espera = setTimeout(leer, PAUSA_MS);
        });
    };
    leer();
    return () => {
      vivo = false;
      clearTimeout(espera);
    };
  }, [captura]);

  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (!esAtajoDelPanel(e)) return;
      e.preventDefault();
      const interfaz = useInterfaz.getState();
      interfaz.abrirPortapapeles(!interfaz.portapapelesAbierto);
    };
    window.addEventListener("keydown", tecla);
    return () => window.removeEventListener("keydown", tecla);
  }, []);

  useEffect(() => {
    if (copiado === null) return;
    const id = copiado;
    const fin = setTimeout(() => fijarCopiado((c) => (c === id ? null : c)), COPIADO_MS);
    return () => clearTimeout(fin);
  }, [copiado]);

  const copiar = async (entrada: ElementoPortapapeles) => {
    try {
      await comandos.portapapeles_escribir(entrada.texto);
    } catch {
      fijarErrorDeCopia(true);
      return;
    }
    fijarErrorDeCopia(false);
    fijarCopiado(entrada.id);
    comandos.enfocar_producto().catch(() => {});
  };

  const conmutar = () => useInterfaz.getState().abrirPortapapeles(!abierto);

  return (
    <aside
      aria-label={t("portapapeles.titulo")}
      className="flex h-full shrink-0 border-l border-line bg-surface"
      style={{ width: abierto ? "min(320px, 75vw)" : 36 }}
    >
      <div className="flex w-9 shrink-0 flex-col items-center gap-1 border-r border-line py-2">
        <button
          type="button"
          aria-label={t("portapapeles.mostrar")}
          title={t("portapapeles.mostrar")}
          aria-pressed={abierto}
          onClick={conmutar}
          className={`${botonIcono} ${abierto ? "bg-active text-fg" : ""}`}
        >
          <ClipboardList size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          aria-label={t("calculadora.abrir")}
          title={t("calculadora.abrir")}
          onClick={() => useInterfaz.getState().abrirCalculadora(true)}
          className={botonIcono}
        >
          <Calculator size={16} aria-hidden="true" />
        </button>
      </div>
      {abierto && (
        <div className="flex min-w-0 flex-1 flex-col">
          <header className="flex h-10 shrink-0 items-center gap-2 border-b border-line px-3">
            <ClipboardList size={15} className="text-muted" aria-hidden="true" />
            <h2 className="min-w-0 flex-1 truncate text-sm font-semibold">{t("portapapeles.titulo")}</h2>
            <button
              type="button"
              aria-label={t("portapapeles.ocultar")}
              title={t("portapapeles.ocultar")}
              onClick={() => useInterfaz.getState().abrirPortapapeles(false)}
              className={botonIcono}
            >
              <ChevronRight size={16} aria-hidden="true" />
            </button>
          </header>
          <div className="shrink-0 space-y-1.5 border-b border-line px-3 py-2.5">
            <label className="flex cursor-pointer items-center gap-2 text-sm">
              <input
                type="checkbox"
                checked={captura}
                onChange={(e) => fijarCaptura(e.target.checked)}
                className="h-3.5 w-3.5 accent-[var(--brand-fill)]"
              />
              {t("portapapeles.automatico")}
            </label>
            <p className="text-xs leading-snug text-muted">{t("portapapeles.sesion")}</p>
            {(errorDeLectura || errorDeCopia) && (
              <p role="status" className="text-xs text-bad">
                {t("portapapeles.error")}
              </p>
            )}
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto p-2.5">
            {historial.length === 0 ? (
              <p className="flex h-full items-center justify-center px-4 text-center text-xs text-faint">
                {t("portapapeles.vacio")}
              </p>
            ) : (
              <ul className="space-y-2">
                {historial.map((e) => (
                  <Entrada
                    key={e.id}
                    entrada={e}
                    copiada={copiado === e.id}
                    alCopiar={() => void copiar(e)}
                    alFijar={() => fijarHistorial((h) => alternarFijado(h, e.id))}
                    alBorrar={() => fijarHistorial((h) => h.filter((x) => x.id !== e.id))}
                  />
                ))}
              </ul>
            )}
          </div>
          {historial.length > 0 && (
            <footer className="shrink-0 border-t border-line px-3 py-2">
              <button
                type="button"
                onClick={() => fijarHistorial([])}
                className="text-xs text-muted transition-colors hover:text-bad"
              >
                {t("portapapeles.limpiar")}
              </button>
            </footer>
          )}
        </div>
      )}
    </aside>
  );
}

interface PropsEntrada {
  entrada: ElementoPortapapeles;
  copiada: boolean;
  alCopiar(): void;
  alFijar(): void;
  alBorrar(): void;
}

function Entrada({ entrada, copiada, alCopiar, alFijar, alBorrar }: PropsEntrada) {
  const { t } = useTraduccion();
  return (
    <li className="overflow-hidden rounded-lg border border-line bg-card">
      {/* A press on the text copies without taking the focus from where it is. */}
      <button
        type="button"
        title={t("portapapeles.copiarYVolver")}
        onMouseDown={(e) => e.preventDefault()}
        onClick={alCopiar}
        className="block w-full px-2.5 py-2 text-left text-sm"
      >
        <span className="line-clamp-2 break-words whitespace-pre-wrap">{entrada.texto}</span>
      </button>
      <div className="flex items-center gap-0.5 border-t border-line py-1 pr-1 pl-2.5">
        <span className={`min-w-0 flex-1 text-xs leading-tight ${copiada ? "text-ok" : "text-faint"}`}>
          {copiada ? t("portapapeles.copiado") : t("portapapeles.copiar")}
        </span>
        <button
          type="button"
          aria-label={entrada.fijado ? t("portapapeles.desfijar") : t("portapapeles.fijar")}
          title={entrada.fijado ? t("portapapeles.desfijar") : t("portapapeles.fijar")}
          aria-pressed={entrada.fijado}
          onClick={alFijar}
          className={botonIcono}
        >
          <Star size={14} aria-hidden="true" fill={entrada.fijado ? "currentColor" : "none"} />
        </button>
        <button
          type="button"
          aria-label={t("portapapeles.copiar")}
          title={t("portapapeles.copiar")}
          onClick={alCopiar}
          className={botonIcono}
        >
          {copiada ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
        </button>
        <button
          type="button"
          aria-label={t("portapapeles.borrar")}
          title={t("portapapeles.borrar")}
          onClick={alBorrar}
          className={`${botonIcono} hover:text-bad`}
        >
          <Trash2 size={14} aria-hidden="true" />
        </button>
      </div>
    </li>
  );
}
