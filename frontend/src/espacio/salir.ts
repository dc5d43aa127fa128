import type { Navegar } from "../estado/irAlProducto";
import { useSesion } from "../estado/sesion";

// Signs out and, once signed out, goes to "/", where the welcome screen is: signing out on a product's
// route would otherwise leave its not-available notice on screen.
export function salirAlInicio(navegar: Navegar) {
  void useSesion
    .getState()
    .salir()
    .then(() => navegar("/"));
}
