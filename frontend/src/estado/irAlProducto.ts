import { useAjustes } from "../ajustes/useAjustes";

export type Navegar = (destino: string) => void;

// The one way a screen opens a product: its key goes first among the recent ones, and the page moves
// to its route (the key encoded as one path segment), with the in-product path in the query when there is one.
export function irAlProducto(clave: string, navegar: Navegar, ruta?: string | null) {
  useAjustes.getState().marcarReciente(clave);
  const destino = "/p/" + encodeURIComponent(clave) + (ruta ? "?ruta=" + encodeURIComponent(ruta) : "");
  navegar(destino);
}
