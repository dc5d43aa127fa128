import { useEffect } from "react";
import { enRutaDeProducto, useDeLaUbicacion } from "../marco/enrutador";
import { useAjustes } from "../ajustes/useAjustes";
import { fijarZoomDeVista } from "../shell";
import { comandos } from "../shell/comandos";
import { conOrden, PASOS_PRODUCTOS, PASOS_UI, pasoSiguiente, zoomAutomatico } from "./reglas";
import { useZoomDeVista } from "./zoomDeVista";

export const ESPERA_REDIMENSION_MS = 120;

// The product zoom in force: the chosen one, or the automatic one of the window's width.
function zoomEnVigor(zoomProductos: number | null, zoomUi: number): number {
  return zoomProductos ?? zoomAutomatico(window.innerWidth, zoomUi);
}

function enviarZoomDeProductos(zoomProductos: number | null, zoomUi: number) {
  const zoom = zoomEnVigor(zoomProductos, zoomUi);
  useAjustes.getState().fijarZoomEfectivo(zoom);
  comandos.zoom_producto(zoom).catch(() => {});
}

// The zoom of the main web view and of the product views, and the zoom keys.
export function ControlZoom() {
  const zoomUi = useAjustes((s) => s.zoomUi);
  const zoomProductos = useAjustes((s) => s.zoomProductos);
  const enProducto = useDeLaUbicacion(enRutaDeProducto);

  useEffect(() => {
    let vigente = true;
    fijarZoomDeVista(zoomUi).then(
      () => {
        if (vigente) useZoomDeVista.setState({ factor: zoomUi });
      },
      () => {},
    );
    return () => {
      vigente = false;
    };
  }, [zoomUi]);

  useEffect(() => {
    enviarZoomDeProductos(zoomProductos, zoomUi);
    if (zoomProductos !== null) return;
    // Automatic: worked out again once a burst of resizes has been quiet for 120 ms.
    let temporizador: ReturnType<typeof setTimeout> | null = null;
    const alRedimensionar = () => {
      if (temporizador !== null) clearTimeout(temporizador);
      temporizador = setTimeout(() => {
        temporizador = null;
        enviarZoomDeProductos(null, useAjustes.getState().zoomUi);
      }, ESPERA_REDIMENSION_MS);
    };
    window.addEventListener("resize", alRedimensionar);
    return () => {
      window.removeEventListener("resize", alRedimensionar);
      if (temporizador !== null) clearTimeout(temporizador);
    };
  }, [zoomProductos, zoomUi]);

  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (!conOrden(e) || e.altKey) return;
      const arriba = e.key === "+" || e.key === "=";
      const abajo = e.key === "-" || e.key === "_";
      const reinicio = e.key === "0";
      if (!arriba && !abajo && !reinicio) return;
      e.preventDefault();
      const ajustes = useAjustes.getState();
      if (enProducto) {
        ajustes.cambiar({
          zoomProductos: reinicio ? null : pasoSiguiente(PASOS_PRODUCTOS, ajustes.zoomEfectivo, arriba),
        });
      } else {
        ajustes.cambiar({ zoomUi: reinicio ? 1 : pasoSiguiente(PASOS_UI, ajustes.zoomUi, arriba) });
      }
    };
    window.addEventListener("keydown", tecla);
    return () => window.removeEventListener("keydown", tecla);
  }, [enProducto]);

  return null;
}
