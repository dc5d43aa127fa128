// The built page in the real application window: the program under Xvfb with a private home, its
// settings file choosing the theme. The page has booted when its canvas shows that theme's colour.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const PROGRAMA = resolve(import.meta.dirname, process.env.KESTROVA_PROGRAMA ?? "../../../build/kestrova");
const IDENTIFICADOR = "com.kestrova.desktop";
const CAPTURA = resolve(import.meta.dirname, "captura.sh");

function colorConTema(tema, esperado) {
  const casa = mkdtempSync(join(tmpdir(), "kestrova-ventana-"));
  try {
    const config = join(casa, ".config", IDENTIFICADOR);
    mkdirSync(config, { recursive: true });
    mkdirSync(join(casa, "run"), { mode: 0o700 });
    writeFileSync(
      join(config, "ajustes.json"),
      JSON.stringify({ tema, zoomUi: 1, zoomProductos: null, recientes: [], portapapeles: [] }, null, 2),
    );
    const env = {
      PATH: process.env.PATH,
      HOME: casa,
      XDG_CONFIG_HOME: join(casa, ".config"),
      XDG_STATE_HOME: join(casa, ".local", "state"),
      XDG_DATA_HOME: join(casa, ".local", "share"),
      XDG_CACHE_HOME: join(casa, ".cache"),
      XDG_RUNTIME_DIR: join(casa, "run"),
    };
    const salida = execFileSync(
      "xvfb-run",
      ["-a", "-s", "-screen 0 1400x900x24", CAPTURA, PROGRAMA, esperado.join(","), "40"],
      { env, encoding: "utf8", timeout: 90_000 },
    ).trim();
    return salida.split("\n").at(-1).split(",").map(Number);
  } finally {
    rmSync(casa, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

describe("application window", { skip: !existsSync(PROGRAMA) && `${PROGRAMA} not built` }, () => {
  it("boots the page, which reads the settings and draws the chosen theme", () => {
    for (const [tema, canvas] of [
      ["claro", [0xfa, 0xfa, 0xfa]],
      ["oscuro", [0x12, 0x12, 0x14]],
    ]) {
      // The background's soft light may tint the sampled pixel by a step or two.
      const visto = colorConTema(tema, canvas);
      assert.ok(
        visto.every((c, i) => Math.abs(c - canvas[i]) <= 2),
        `canvas of the theme ${tema}: ${visto} for ${canvas}`,
      );
    }
  });
});
