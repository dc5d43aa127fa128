import { escucharMientras } from "../shell";
import { olvidarTemporizadorDeDescarga, recibirDescarga } from "./descargas";
import { useProductos } from "./productos";
import { useRed } from "./red";
import { mismoCorreo, useSesion } from "./sesion";

// What the main window's page wires once when it loads: the product list follows the session, the
// connectivity flag follows the window, and the download notice hears its event. Answers the
// operation that undoes it.
export function iniciarTiendas(): () => void {
  const finSesion = useSesion.subscribe((s, antes) => {
    if (s.estado === antes.estado) {
      // Signing in again with another account hands the native session to it: the views and the list
      // of the previous account go, and the new account's list is asked for.
      if (s.estado === "dentro" && s.persona && antes.persona && !mismoCorreo(antes.persona.email, s.persona.email)) {
        useProductos.getState().vaciar();
        void useProductos.getState().cargar();
      }
      return;
    }
    if (s.estado === "dentro") void useProductos.getState().cargar();
    else if (s.estado === "fuera") useProductos.getState().vaciar();
  });

  const sinRed = () => useRed.setState({ enLinea: false });
  const conRed = () => {
    useRed.setState({ enLinea: true });
    // A list that failed while offline is asked for again.
    if (useProductos.getState().error !== null) void useProductos.getState().cargar();
  };
  window.addEventListener("offline", sinRed);
  window.addEventListener("online", conRed);

  const finDescargas = escucharMientras("descarga-terminada", recibirDescarga);

  return () => {
    finSesion();
    window.removeEventListener("offline", sinRed);
    window.removeEventListener("online", conRed);
    finDescargas();
    olvidarTemporizadorDeDescarga();
  };
}

export { useDescargas } from "./descargas";
export { useInterfaz, hayCapaAbierta } from "./interfaz";
export { useProductos } from "./productos";
export { useRed } from "./red";
export { useSesion } from "./sesion";
