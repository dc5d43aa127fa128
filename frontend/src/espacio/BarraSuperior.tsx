import { ArrowLeft, Minus, Plus, RotateCw, Search } from "lucide-react";
import { Suspense, useEffect, type ReactNode } from "react";
import { useTraduccion } from "../i18n";
import { enRutaDeProducto, useDeLaUbicacion, useNavegar } from "../marco/enrutador";
import { useAjustes } from "../ajustes/useAjustes";
import { useDescargas } from "../estado/descargas";
import { useInterfaz } from "../estado/interfaz";
import { irAlProducto } from "../estado/irAlProducto";
import { useProductos } from "../estado/productos";
import { ActualizacionBoton, AvisoDescarga } from "./piezas";
import { comandos } from "../shell/comandos";
import { useOscuro } from "../tema/useOscuro";
import { IndicadorSinConexion } from "./IndicadorSinConexion";
import { MenuCuenta } from "./MenuCuenta";
import { NavegacionProductos } from "./NavegacionProductos";
import { conOrden, PASOS_PRODUCTOS, pasoSiguiente, teclaDeOrden, textoDeZoom } from "./reglas";

function BotonDeIcono({
  etiqueta,
  alPulsar,
  children,
}: {
  etiqueta: string;
  alPulsar: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={etiqueta}
      title={etiqueta}
      onClick={alPulsar}
      className="flex size-7 shrink-0 items-center justify-center rounded-md text-muted transition-colors hover:bg-hover hover:text-fg"
    >
      {children}
    </button>
  );
}

// Back, reload and the product zoom, on a product's route.
function ControlesDeProducto() {
  const { t } = useTraduccion();
  const zoomEfectivo = useAjustes((s) => s.zoomEfectivo);
  const cambiar = useAjustes((s) => s.cambiar);
  return (
    <div className="flex shrink-0 items-center gap-0.5">
      <BotonDeIcono etiqueta={t("producto.atras")} alPulsar={() => void comandos.atras_producto().catch(() => {})}>
        <ArrowLeft size={15} aria-hidden="true" />
      </BotonDeIcono>
      <BotonDeIcono
        etiqueta={t("producto.recargar")}
        alPulsar={() => void comandos.recargar_producto().catch(() => {})}
      >
        <RotateCw size={14} aria-hidden="true" />
      </BotonDeIcono>
      <div
        role="group"
        aria-label={t("ajustes.zoomProductos.titulo")}
        className="ml-1 flex h-7 items-center rounded-md border border-line bg-card/60 max-md:hidden"
      >
        <BotonDeIcono
          etiqueta={t("ajustes.zoom.menos")}
          alPulsar={() => cambiar({ zoomProductos: pasoSiguiente(PASOS_PRODUCTOS, zoomEfectivo, false) })}
        >
          <Minus size={13} aria-hidden="true" />
        </BotonDeIcono>
        <button
          type="button"
          title={t("ajustes.zoom.auto")}
          onClick={() => cambiar({ zoomProductos: null })}
          className="h-full min-w-[3.25rem] px-1 text-xs text-muted tabular-nums transition-colors hover:bg-hover hover:text-fg"
        >
          {textoDeZoom(zoomEfectivo)}
        </button>
        <BotonDeIcono
          etiqueta={t("ajustes.zoom.mas")}
          alPulsar={() => cambiar({ zoomProductos: pasoSiguiente(PASOS_PRODUCTOS, zoomEfectivo, true) })}
        >
          <Plus size={13} aria-hidden="true" />
        </BotonDeIcono>
      </div>
    </div>
  );
}

// Command + "," opens the settings; command + 1 goes home and command + n opens the (n − 1)-th product.
function useTeclasDeLaBarra() {
  const navegar = useNavegar();
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (!conOrden(e) || e.altKey || e.shiftKey) return;
      if (e.key === ",") {
        e.preventDefault();
        useInterfaz.getState().abrirAjustes(true);
        return;
      }
      if (!/^[1-9]$/.test(e.key)) return;
      const n = Number(e.key);
      if (n === 1) {
        e.preventDefault();
        navegar("/");
        return;
      }
      const producto = useProductos.getState().lista[n - 2];
      if (!producto) return;
      e.preventDefault();
      irAlProducto(producto.clave, navegar);
    };
    window.addEventListener("keydown", tecla);
    return () => window.removeEventListener("keydown", tecla);
  }, [navegar]);
}

export function BarraSuperior() {
  const { t } = useTraduccion();
  const oscuro = useOscuro();
  const enProducto = useDeLaUbicacion(enRutaDeProducto);
  const abrirPaleta = useInterfaz((s) => s.abrirPaleta);
  const hayAviso = useDescargas((s) => s.aviso !== null);
  useTeclasDeLaBarra();

  return (
    <header className="shrink-0 bg-surface pt-[var(--safe-top)] shadow-[inset_0_-1px_0_var(--line)]">
      <div className="flex h-11 items-center gap-1 px-3 sm:gap-2">
        {/* Shown only in a narrow window: "lazy" keeps a wide one from fetching it. */}
        <img src="/marca/favicon-32.png" alt="Kestrova" loading="lazy" className="size-6 shrink-0 sm:hidden" />
        <img
          src={oscuro ? "/marca/logo-kestrova-white.png" : "/marca/logo-kestrova.png"}
          alt="Kestrova"
          className="hidden h-5 w-auto shrink-0 sm:block"
        />
        <div className="mx-1 h-5 w-px shrink-0 bg-line max-sm:hidden" aria-hidden="true" />
        <NavegacionProductos />
        {enProducto && <ControlesDeProducto />}
        <IndicadorSinConexion />
        {hayAviso && (
          <Suspense fallback={null}>
            <AvisoDescarga />
          </Suspense>
        )}
        <Suspense fallback={null}>
          <ActualizacionBoton />
        </Suspense>
        <button
          type="button"
          aria-label={t("nav.search")}
          title={t("nav.search")}
          onClick={() => abrirPaleta(true)}
          className="flex h-8 shrink-0 items-center gap-2 rounded-md text-muted transition-colors hover:bg-hover hover:text-fg max-sm:w-8 max-sm:justify-center sm:w-24 sm:border sm:border-line sm:bg-card/60 sm:px-2 xl:w-56"
        >
          <Search size={15} className="shrink-0" aria-hidden="true" />
          <span className="hidden min-w-0 flex-1 truncate text-left text-sm text-faint xl:block">
            {t("topbar.searchHint")}
          </span>
          <kbd className="ml-auto hidden shrink-0 rounded border border-line bg-surface px-1 font-sans text-[11px] leading-4 text-faint sm:block">
            {teclaDeOrden()} K
          </kbd>
        </button>
        <MenuCuenta />
      </div>
    </header>
  );
}
