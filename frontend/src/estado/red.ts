import { create } from "zustand";

export interface TiendaRed {
  enLinea: boolean;
}

export const useRed = create<TiendaRed>()(() => ({
  enLinea: typeof navigator === "undefined" ? true : navigator.onLine,
}));
