import { describe, expect, it, vi } from "vitest";
import { borrarClave, CLAVE_FORZAR_CUENTA, escribirClave, leerClave } from "../../src/almacen";

describe("web storage", () => {
  it("reads, writes and removes a key", () => {
    escribirClave(CLAVE_FORZAR_CUENTA, "1");
    expect(leerClave(CLAVE_FORZAR_CUENTA)).toBe("1");
    borrarClave(CLAVE_FORZAR_CUENTA);
    expect(leerClave(CLAVE_FORZAR_CUENTA)).toBeNull();
  });

  it("treats a failing storage as absent keys and ignores failed writes", () => {
    const falla = () => {
      throw new DOMException("denied", "SecurityError");
    };
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(falla);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(falla);
    vi.spyOn(Storage.prototype, "removeItem").mockImplementation(falla);
    expect(leerClave(CLAVE_FORZAR_CUENTA)).toBeNull();
    expect(() => escribirClave(CLAVE_FORZAR_CUENTA, "1")).not.toThrow();
    expect(() => borrarClave(CLAVE_FORZAR_CUENTA)).not.toThrow();
  });
});
