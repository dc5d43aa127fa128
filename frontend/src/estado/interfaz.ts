import { create } from "zustand";
import { traduccion } from "../i18n";
import { comandos } from "../shell/comandos";

export interface TiendaInterfaz {
  paletaAbierta: boolean;
  portapapelesAbierto: boolean;
  documentosAbiertos: boolean;
  menuCuentaAbierto: boolean;
  ajustesAbiertos: boolean;
  abrirPaleta(abierta: boolean): void;
  abrirPortapapeles(abierto: boolean): void;
  abrirDocumentos(abiertos: boolean): void;
  abrirMenuCuenta(abierto: boolean): void;
  abrirAjustes(abiertos: boolean): void;
  abrirCalculadora(abrir: boolean): void;
}

export const useInterfaz = create<TiendaInterfaz>()((set) => ({
  paletaAbierta: false,
  portapapelesAbierto: false,
  documentosAbiertos: false,
  menuCuentaAbierto: false,
  ajustesAbiertos: false,
  abrirPaleta: (paletaAbierta) => set({ paletaAbierta }),
  abrirPortapapeles: (portapapelesAbierto) => set({ portapapelesAbierto }),
  abrirDocumentos: (documentosAbiertos) => set({ documentosAbiertos }),
  abrirMenuCuenta: (menuCuentaAbierto) => set({ menuCuentaAbierto }),
  abrirAjustes: (ajustesAbiertos) => set({ ajustesAbiertos }),
  abrirCalculadora(abrir) {
    if (!abrir) return;
    comandos.mostrar_calculadora(traduccion.t("calculadora.titulo")).catch(() => {});
  },
}));

// The palette, the account menu, the settings and the recent documents cover the product area; the
// clipboard panel sits beside it.
export function hayCapaAbierta(s: TiendaInterfaz): boolean {
  return s.paletaAbierta || s.menuCuentaAbierto || s.ajustesAbiertos || s.documentosAbiertos;
}
