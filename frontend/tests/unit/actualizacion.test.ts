import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { guion, pendiente } from "./tiendas";

type Modulo = typeof import("../../src/actualizacion/modulo");
let m: Modulo;
beforeEach(async () => {
  vi.resetModules();
  m = await import("../../src/actualizacion/modulo");
});
afterEach(() => vi.useRealTimers());

const asentar = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe("version comparison", () => {
  it.each([
    ["43.0.0", "43.0.1", true],
    ["43.0.0", "43.0.0", false],
    ["43.0.0", "v43.0.1-beta", true],
    ["43.0.9", "43.0.10", true],
    ["43.1.0", "43.0.9", false],
    [" 42.9.9 ", "43.0.0+build", true],
    ["43.0.0", "43.1", false],
    ["43.0.0", "43.1.0.0", false],
    ["x43.0.0", "44.0.0", false],
  ])("%s < %s is %s", (a, b, menor) => {
    expect(m.esMenor(a, b)).toBe(menor);
  });
});

describe("failure classes", () => {
  it.each([
    ["error sending request for url", "red"],
    ["EACCES: Permission denied", "permisos"],
    ["bad signature after network hiccup", "firma"],
    [{ kind: "x", message: "EROFS: Read-only file system" }, "permisos"],
    [new Error("operation timed out"), "red"],
    ["update request failed: status 500 from https://h", "red"],
    ["the package is not an executable for this platform", "otro"],
    [undefined, "otro"],
  ])("%j → %s", (fallo, clase) => {
    expect(m.claseDeFallo(fallo)).toBe(clase);
  });
});

const HALLADA = { id: 1, version: "43.1.0", bruto: { version: "43.1.0", version_minima: "43.0.0" } };

describe("update flow", () => {
  it("checks at 5 s and every 6 h, downloads at once, installs on a press and restarts", async () => {
    vi.useFakeTimers();
    const llamadas: string[] = [];
    guion({
      "plugin:actualizador|buscar": () => (llamadas.push("buscar"), HALLADA),
      "plugin:app|version": "43.0.0",
      "plugin:actualizador|descargar": () => (llamadas.push("descargar"), null),
      "plugin:actualizador|instalar": () => (llamadas.push("instalar"), null),
      "plugin:proceso|reiniciar": () => (llamadas.push("reiniciar"), null),
    });
    m.vigilarActualizaciones();
    await vi.advanceTimersByTimeAsync(4_999);
    expect(llamadas).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await asentar();
    expect(m.useActualizacion.getState()).toMatchObject({ fase: "lista", version: "43.1.0", obligatoria: false });
    expect(llamadas).toEqual(["buscar", "descargar"]);
    // While "lista", the 6-hour check does nothing.
    await vi.advanceTimersByTimeAsync(21_600_000);
    expect(llamadas).toEqual(["buscar", "descargar"]);
    await Promise.all([m.useActualizacion.getState().instalar(), m.useActualizacion.getState().instalar()]);
    expect(llamadas).toEqual(["buscar", "descargar", "instalar", "reiniciar"]);
    expect(m.useActualizacion.getState().fase).toBe("reiniciando");
  });

  it("a feed that no longer allows the running version installs with no press", async () => {
    const llamadas: string[] = [];
    guion({
      "plugin:actualizador|buscar": { ...HALLADA, bruto: { version_minima: "43.0.1" } },
      "plugin:app|version": "43.0.0",
      "plugin:actualizador|descargar": null,
      "plugin:actualizador|instalar": () => (llamadas.push("instalar"), null),
      "plugin:proceso|reiniciar": () => (llamadas.push("reiniciar"), null),
    });
    await m.useActualizacion.getState().comprobar();
    await asentar();
    expect(m.useActualizacion.getState()).toMatchObject({ fase: "reiniciando", obligatoria: true });
    expect(llamadas).toEqual(["instalar", "reiniciar"]);
  });

  it("a forced update whose first download failed installs and restarts once after a retry", async () => {
    const llamadas: string[] = [];
    let descarga: unknown = () => {
      throw "error sending request";
    };
    guion({
      "plugin:actualizador|buscar": { ...HALLADA, bruto: { version_minima: "43.0.1" } },
      "plugin:app|version": "43.0.0",
      "plugin:actualizador|descargar": () => (
        llamadas.push("descargar"),
        typeof descarga === "function" ? descarga() : descarga
      ),
      "plugin:actualizador|instalar": () => (llamadas.push("instalar"), null),
      "plugin:proceso|reiniciar": () => (llamadas.push("reiniciar"), null),
      anotar_registro: null,
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await m.useActualizacion.getState().comprobar();
    await asentar();
    expect(m.useActualizacion.getState()).toMatchObject({ fase: "fallo", motivo: "red", obligatoria: true });
    descarga = null;
    // The press downloads again; the forced install of the download step must not wait for the press's own.
    void m.useActualizacion.getState().instalar();
    await asentar();
    expect(llamadas).toEqual(["descargar", "descargar", "instalar", "reiniciar"]);
    expect(m.useActualizacion.getState().fase).toBe("reiniciando");
    error.mockRestore();
  });

  it("failures: a check logs and changes nothing; a download or restart fails with its class", async () => {
    let buscar: unknown = () => {
      throw "error sending request";
    };
    let descarga: unknown = () => {
      throw "the package signature does not verify";
    };
    const reinicio = pendiente();
    const rt = guion({
      "plugin:actualizador|buscar": () => (typeof buscar === "function" ? buscar() : buscar),
      "plugin:app|version": "43.0.0",
      "plugin:actualizador|descargar": () => (typeof descarga === "function" ? descarga() : descarga),
      "plugin:actualizador|instalar": null,
      "plugin:proceso|reiniciar": () => reinicio.promesa,
      anotar_registro: null,
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await m.useActualizacion.getState().comprobar();
    expect(m.useActualizacion.getState().fase).toBe("nada");
    buscar = HALLADA;
    await m.useActualizacion.getState().comprobar();
    await asentar();
    expect(m.useActualizacion.getState()).toMatchObject({ fase: "fallo", motivo: "firma" });
    // The press retries the download, then installs; the restart fails.
    descarga = null;
    const instalado = m.useActualizacion.getState().instalar();
    await asentar();
    expect(m.useActualizacion.getState().fase).toBe("reiniciando");
    reinicio.rechazar("cannot restart /opt/kestrova: EACCES: Permission denied");
    await instalado;
    expect(m.useActualizacion.getState()).toMatchObject({ fase: "fallo", motivo: "permisos" });
    expect(error.mock.calls.map((c) => c[0])).toEqual([
      "[actualizacion] no se pudo comprobar si hay versión nueva:",
      "[actualizacion] no se pudo descargar la 43.1.0:",
      "[actualizacion] no se pudo instalar la 43.1.0:",
    ]);
    expect(rt.de("anotar_registro").map((l) => l.args)).toEqual([
      { origen: "actualizacion", texto: "no se pudo comprobar si hay versión nueva: error sending request" },
      { origen: "actualizacion", texto: "no se pudo descargar la 43.1.0: the package signature does not verify" },
      {
        origen: "actualizacion",
        texto: "no se pudo instalar la 43.1.0: cannot restart /opt/kestrova: EACCES: Permission denied",
      },
    ]);
    error.mockRestore();
  });
});
