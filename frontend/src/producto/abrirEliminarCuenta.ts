import type { Navegar } from "../estado/irAlProducto";

// The key the native side shows as the panel's account deletion page.
export const CLAVE_ELIMINAR_CUENTA = "cuenta-eliminar";

export function abrirEliminarCuenta(navegar: Navegar) {
  navegar("/p/" + CLAVE_ELIMINAR_CUENTA);
}
