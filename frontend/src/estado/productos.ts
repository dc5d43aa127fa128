import { create } from "zustand";
import { tipoDeFallo } from "../shell";
import { comandos, type Producto } from "../shell/comandos";
import { useSesion } from "./sesion";

export type { Producto };

export interface TiendaProductos {
  lista: Producto[];
  cargando: boolean;
  error: string | null;
  cargar(): Promise<void>;
  vaciar(): void;
}

// Bumped by `vaciar`: a list asked for before the sign-out belongs to a session that is gone, and its
// answer is dropped.
let generacion = 0;

export const useProductos = create<TiendaProductos>()((set, get) => ({
  lista: [],
  cargando: false,
  error: null,

  async cargar() {
    if (get().cargando) return;
    const mia = generacion;
    set({ cargando: true, error: null });
    try {
      const lista = await comandos.productos_de_la_persona();
      if (mia !== generacion) return;
      set({ lista: Array.isArray(lista) ? lista : [], cargando: false });
    } catch (fallo) {
      if (mia !== generacion) return;
      const tipo = tipoDeFallo(fallo);
      set({ cargando: false, error: tipo });
      // The native side lost the session: learn whether the person is signed out or locked.
      if (tipo === "unauthorized") void useSesion.getState().recuperar();
    }
  },

  vaciar() {
    comandos.cerrar_producto().catch(() => {});
    generacion++;
    set({ lista: [], error: null, cargando: false });
  },
}));
