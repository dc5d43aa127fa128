// The page's web storage, shared by both windows. A read that fails counts as an absent key; a write or
// removal that fails is ignored.

export const CLAVE_FORZAR_CUENTA = "ksv.forzarCuenta";
export const CLAVE_CINTA = "ksv.calculadora.cinta";

export function leerClave(clave: string): string | null {
  try {
    return window.localStorage.getItem(clave);
  } catch {
    return null;
  }
}

export function escribirClave(clave: string, valor: string): void {
  try {
    window.localStorage.setItem(clave, valor);
  } catch {
    // storage full or refused
  }
}

export function borrarClave(clave: string): void {
  try {
    window.localStorage.removeItem(clave);
  } catch {
    // storage refused
  }
}
