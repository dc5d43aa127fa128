import { useEffect, useRef } from "react";
import { hayCapaAbierta, useInterfaz } from "../estado/interfaz";
import { pantallaDe, useHistoria } from "../marco/enrutador";
import { comandos } from "../shell/comandos";

// Where the keyboard was when the first overlay opened.
export interface FocoGuardado {
  // The product whose view held the keyboard, or null when the page held it.
  producto: string | null;
  // The page's focused control: the one that opened the overlay.
  control: HTMLElement | null;
}

// Taken before the overlay moves the focus into itself. While a product's view holds the keyboard the
// page has none (it hears the window's shortcuts from the native side).
export function guardarFoco(ruta: string): FocoGuardado {
  const pantalla = pantallaDe(ruta);
  const activo = document.activeElement;
  return {
    producto: pantalla?.nombre === "producto" && !document.hasFocus() ? pantalla.clave : null,
    control: activo instanceof HTMLElement && activo !== document.body ? activo : null,
  };
}

// Gives the focus back once the last overlay has closed: to the product's view when it had it and is still
// the one shown, else to the control while it is still in the page.
export function devolverFoco(guardado: FocoGuardado, ruta: string) {
  const pantalla = pantallaDe(ruta);
  if (guardado.producto !== null && pantalla?.nombre === "producto" && pantalla.clave === guardado.producto) {
    comandos.enfocar_producto().catch(() => {});
    return;
  }
  if (guardado.control?.isConnected) guardado.control.focus({ preventScroll: true });
}

// The one keeper of the focus across the overlays (the palette, the account menu, the settings, the recent
// documents): it notes where the focus was as the first one opens, however it opens, and gives it back when
// the last one closes, one opening from another counting as one. Used by the frame, whose effects run after
// those of the product screen it draws: the screen's view is shown again before it is given the focus. It reads
// the route when it needs it: the frame is not drawn again on a move.
export function useFocoTrasCapas() {
  const historia = useHistoria();
  const capa = useInterfaz(hayCapaAbierta);
  const guardado = useRef<FocoGuardado | null>(null);

  // Heard as the flag is set, before anything is drawn for the overlay.
  useEffect(
    () =>
      useInterfaz.subscribe((s, antes) => {
        if (guardado.current === null && hayCapaAbierta(s) && !hayCapaAbierta(antes)) {
          guardado.current = guardarFoco(historia.actual().pathname);
        }
      }),
    [historia],
  );

  useEffect(() => {
    if (capa || guardado.current === null) return;
    const g = guardado.current;
    guardado.current = null;
    devolverFoco(g, historia.actual().pathname);
  }, [capa, historia]);
}
