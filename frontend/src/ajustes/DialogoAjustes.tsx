// The settings dialog: the theme and the two zooms, each saved through the settings store as it is
// pressed, and the start of the account deletion after signing in again.
import { X } from "lucide-react";
import { useEffect, useId, useRef, useState, type ReactNode, type RefObject } from "react";
import { useTraduccion } from "../i18n";
import { useNavegar } from "../marco/enrutador";
import { useInterfaz } from "../estado/interfaz";
import { useSesion } from "../estado/sesion";
import { textoDeZoom } from "../espacio/reglas";
import { abrirEliminarCuenta } from "../producto/abrirEliminarCuenta";
import { useAjustes, type Tema } from "./useAjustes";

export const TEMAS: readonly Tema[] = ["sistema", "claro", "oscuro"];
export const ZOOMS_PRODUCTOS: readonly (number | null)[] = [null, 0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25];
export const ZOOMS_UI: readonly number[] = [0.8, 0.9, 1, 1.1, 1.25];

// Saved values come back through the native side's sanitising, so they are compared with a margin.
const igual = (a: number | null, b: number | null) => (a === null || b === null ? a === b : Math.abs(a - b) < 1e-9);

const ENFOCABLES =
  'button:not(:disabled), a[href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

// The element that gets the focus for Tab (or Shift+Tab) from `activo`, or null to leave it to the
// browser: the ends of the dialog wrap round, and a focus outside it comes back in.
export function siguienteEnfoque(dialogo: HTMLElement, activo: Element | null, atras: boolean): HTMLElement | null {
  const lista = [...dialogo.querySelectorAll<HTMLElement>(ENFOCABLES)];
  if (lista.length === 0) return dialogo;
  const primero = lista[0];
  const ultimo = lista[lista.length - 1];
  const dentro = activo !== null && activo !== dialogo && dialogo.contains(activo);
  if (atras) return !dentro || activo === primero ? ultimo : null;
  return !dentro || activo === ultimo ? primero : null;
}

// A key and what follows it ("Ctrl ,") stay on one line.
const sinCortarTeclas = (texto: string) => texto.replace(/Ctrl (?=\S)/g, "Ctrl\u00a0");

const cerrar = () => useInterfaz.getState().abrirAjustes(false);

function Opcion({ activa, alPulsar, children }: { activa: boolean; alPulsar: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={activa}
      onClick={alPulsar}
      className={`flex h-8 min-w-12 items-center justify-center rounded-md px-3 text-sm transition-colors ${
        activa ? "bg-active text-fg" : "text-muted hover:bg-hover"
      }`}
    >
      {children}
    </button>
  );
}

// A section under its heading; as a group of choices it is named by that heading.
function Seccion({
  titulo,
  ayuda,
  opciones = false,
  children,
}: {
  titulo: string;
  ayuda?: string;
  opciones?: boolean;
  children: ReactNode;
}) {
  const id = useId();
  return (
    <section className="border-t border-line px-4 py-3.5 first:border-t-0" aria-labelledby={id}>
      <h3 id={id} className="text-sm font-medium">
        {titulo}
      </h3>
      {ayuda && <p className="mt-0.5 text-xs text-muted">{ayuda}</p>}
      {opciones ? (
        <div role="radiogroup" aria-labelledby={id} className="mt-2.5 flex flex-wrap gap-1">
          {children}
        </div>
      ) : (
        <div className="mt-2.5">{children}</div>
      )}
    </section>
  );
}

// The deletion button: signs in again first; only the same account opens the deletion page.
function SeccionCuenta({ vigente }: { vigente: RefObject<boolean> }) {
  const { t } = useTraduccion();
  const navegar = useNavegar();
  const [esperando, fijarEsperando] = useState(false);
  const [mensaje, fijarMensaje] = useState<string | null>(null);

  async function eliminar() {
    fijarMensaje(null);
    fijarEsperando(true);
    const respuesta = await useSesion.getState().reautenticar();
    // A check that outlives the dialog changes nothing visible, but "ok" still opens the page.
    if (vigente.current) fijarEsperando(false);
    if (respuesta === "ok") {
      if (vigente.current) cerrar();
      abrirEliminarCuenta(navegar);
    } else if (vigente.current && respuesta !== "cancelado") {
      fijarMensaje(respuesta === "otra" ? "ajustes.cuenta.otraCuenta" : "ajustes.cuenta.noVerificada");
    }
  }

  return (
    <Seccion titulo={t("ajustes.cuenta.titulo")} ayuda={t("ajustes.cuenta.ayuda")}>
      <div className="flex flex-wrap items-center gap-3">
        <button
          type="button"
          disabled={esperando}
          onClick={() => void eliminar()}
          className="flex h-8 items-center rounded-md border border-bad/40 px-3 text-sm font-medium text-bad transition-colors enabled:hover:bg-bad/10 disabled:opacity-60"
        >
          {t(esperando ? "ajustes.cuenta.verificando" : "ajustes.cuenta.eliminar")}
        </button>
        {esperando && (
          <button
            type="button"
            onClick={() => useSesion.getState().cancelar()}
            className="text-xs text-muted hover:text-fg hover:underline"
          >
            {t("login.cancelar")}
          </button>
        )}
      </div>
      {mensaje && (
        <p role="alert" className="mt-2.5 text-xs text-bad">
          {t(mensaje)}
        </p>
      )}
    </Seccion>
  );
}

function Dialogo() {
  const { t } = useTraduccion();
  const titulo = useId();
  const dialogo = useRef<HTMLDivElement>(null);
  const botonCerrar = useRef<HTMLButtonElement>(null);
  const vigente = useRef(true);
  const tema = useAjustes((s) => s.tema);
  const zoomUi = useAjustes((s) => s.zoomUi);
  const zoomProductos = useAjustes((s) => s.zoomProductos);
  const zoomEfectivo = useAjustes((s) => s.zoomEfectivo);
  const cambiar = useAjustes((s) => s.cambiar);
  const dentro = useSesion((s) => s.estado === "dentro");

  // The focus goes to the close button on opening (the frame gives it back on closing); Escape closes and
  // Tab stays inside.
  useEffect(() => {
    vigente.current = true;
    botonCerrar.current?.focus();
    const teclado = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        cerrar();
        return;
      }
      if (e.key !== "Tab" || !dialogo.current) return;
      const destino = siguienteEnfoque(dialogo.current, document.activeElement, e.shiftKey);
      if (destino) {
        e.preventDefault();
        destino.focus();
      }
    };
    document.addEventListener("keydown", teclado);
    return () => {
      vigente.current = false;
      document.removeEventListener("keydown", teclado);
    };
  }, []);

  return (
    <div
      className="fixed inset-0 z-50 flex items-start justify-center bg-black/30 p-4"
      onPointerDown={(e) => e.target === e.currentTarget && cerrar()}
    >
      <div
        ref={dialogo}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titulo}
        tabIndex={-1}
        className="flex max-h-[85vh] w-full max-w-[448px] animate-enter flex-col overflow-hidden rounded-lg border border-line bg-popover text-fg shadow-xl outline-none sm:mt-[10vh]"
      >
        <header className="flex h-11 shrink-0 items-center gap-2 border-b border-line pr-2 pl-4">
          <h2 id={titulo} className="min-w-0 flex-1 truncate text-sm font-medium">
            {t("ajustes.titulo")}
          </h2>
          <button
            ref={botonCerrar}
            type="button"
            aria-label={t("ajustes.cerrar")}
            title={t("ajustes.cerrar")}
            onClick={cerrar}
            className="flex size-7 shrink-0 items-center justify-center rounded-md text-muted transition-colors hover:bg-hover hover:text-fg"
          >
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        <div className="min-h-0 overflow-y-auto">
          <Seccion opciones titulo={t("ajustes.tema.titulo")}>
            {TEMAS.map((v) => (
              <Opcion key={v} activa={tema === v} alPulsar={() => cambiar({ tema: v })}>
                {t(`ajustes.tema.${v}`)}
              </Opcion>
            ))}
          </Seccion>
          <Seccion opciones titulo={t("ajustes.zoomProductos.titulo")} ayuda={t("ajustes.zoomProductos.ayuda")}>
            {ZOOMS_PRODUCTOS.map((v) => (
              <Opcion key={String(v)} activa={igual(zoomProductos, v)} alPulsar={() => cambiar({ zoomProductos: v })}>
                {v === null ? t("ajustes.automatico") : textoDeZoom(v)}
                {v === null && zoomProductos === null && (
                  <>
                    {" "}
                    <span className="ml-1 text-xs text-faint tabular-nums">{textoDeZoom(zoomEfectivo)}</span>
                  </>
                )}
              </Opcion>
            ))}
          </Seccion>
          <Seccion opciones titulo={t("ajustes.zoomUi.titulo")} ayuda={t("ajustes.zoomUi.ayuda")}>
            {ZOOMS_UI.map((v) => (
              <Opcion key={v} activa={igual(zoomUi, v)} alPulsar={() => cambiar({ zoomUi: v })}>
                {textoDeZoom(v)}
              </Opcion>
            ))}
          </Seccion>
          {dentro && <SeccionCuenta vigente={vigente} />}
          <p className="border-t border-line px-4 py-3 text-xs text-faint">{sinCortarTeclas(t("ajustes.atajos"))}</p>
        </div>
      </div>
    </div>
  );
}

// Drawn by the layout while `ajustesAbiertos` is true; each opening starts afresh.
export default function DialogoAjustes() {
  const abierto = useInterfaz((s) => s.ajustesAbiertos);
  return abierto ? <Dialogo /> : null;
}
