// @vitest-environment node
// Every command of the page's typed module called through kestrova-sonda: a command not listed as pending must
// be answered, and one listed as pending must still be unknown to the native side, so the list stays true.
// The program runs with a private home and no reachable session bus or browser; a call that does not answer
// within the time limit counts as answered (only "not found", which comes at once, means a missing command).
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { describe, expect, it } from "vitest";
import { nombresDeComandos, pendientes, type NombreDeComando } from "../../src/shell/comandos";

const SONDA = resolve(import.meta.dirname, process.env.KESTROVA_SONDA ?? "../../../build/kestrova-sonda");
const LIMITE_MS = 4000;

const ZONA = { x: 0, y: 56, ancho: 800, alto: 600 };
const ARGUMENTOS: Partial<Record<NombreDeComando, Record<string, unknown>>> = {
  login_kestrova: { textos: { titulo: "t", cuerpo: "c", error: "e" }, otraCuenta: false },
  desbloquear: { mensaje: "m" },
  fijar_bloqueo: { activar: false, mensaje: "m" },
  abrir_producto: { clave: "p", zona: ZONA, oscuro: false, agente: "a" },
  mover_producto: { zona: ZONA },
  ocultar_producto: { secuencia: 1 },
  zoom_producto: { zoom: 1 },
  mostrar_documento: { id: 1 },
  abrir_documento: { id: 1 },
  portapapeles_escribir: { texto: "x" },
  mostrar_calculadora: { titulo: "Calculadora" },
  ajustes_guardar: {
    ajustes: { tema: "claro", zoomUi: 1, zoomProductos: null, recientes: [], portapapeles: [] },
  },
  anotar_registro: { origen: "prueba", texto: "x" },
  window_set_backdrop: { enabled: false, dark: false },
};

// The first answer to each call within the time limit, or undefined for a call still running then.
async function llamarATodos(nombres: readonly string[]): Promise<Map<string, { ok?: unknown; error?: unknown }>> {
  const casa = mkdtempSync(join(tmpdir(), "kestrova-comandos-"));
  mkdirSync(join(casa, "run"), { mode: 0o700 });
  const env = {
    PATH: process.env.PATH,
    HOME: casa,
    XDG_CONFIG_HOME: join(casa, ".config"),
    XDG_STATE_HOME: join(casa, ".local", "state"),
    XDG_DATA_HOME: join(casa, ".local", "share"),
    XDG_CACHE_HOME: join(casa, ".cache"),
    XDG_RUNTIME_DIR: join(casa, "run"),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(casa, "sin-bus")}`,
    BROWSER: "/bin/true",
  };
  const sonda = spawn(SONDA, [], { env, stdio: ["pipe", "pipe", "ignore"] });
  const respuestas = new Map<string, { ok?: unknown; error?: unknown }>();
  try {
    const todas = new Promise<void>((listo) => {
      createInterface({ input: sonda.stdout }).on("line", (linea) => {
        const r = JSON.parse(linea);
        if (typeof r.id === "string" && nombres.includes(r.id) && !respuestas.has(r.id)) {
          respuestas.set(r.id, r);
          if (respuestas.size === nombres.length) listo();
        }
      });
      sonda.on("exit", () => listo());
    });
    for (const nombre of nombres) {
      const args = ARGUMENTOS[nombre as NombreDeComando] ?? {};
      sonda.stdin.write(JSON.stringify({ id: nombre, invocar: nombre, args }) + "\n");
    }
    await Promise.race([todas, new Promise((r) => setTimeout(r, LIMITE_MS))]);
    return respuestas;
  } finally {
    sonda.kill("SIGKILL");
    await new Promise((r) => (sonda.exitCode !== null || sonda.signalCode !== null ? r(null) : sonda.on("exit", r)));
    rmSync(casa, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

const noEncontrado = (r: { error?: unknown } | undefined) =>
  typeof r?.error === "string" && /^Command \S+ not found$/.test(r.error);

describe("the page's commands on the native side", { skip: !existsSync(SONDA) }, () => {
  it("answers every command not pending and none of the pending ones", async () => {
    const respuestas = await llamarATodos(nombresDeComandos);
    const rechazadas = [...respuestas].filter(([, r]) => typeof r.error === "string" && / not allowed/.test(r.error));
    expect(rechazadas, "calls refused as from a foreign page").toEqual([]);
    const faltan = nombresDeComandos.filter((n) => !pendientes.includes(n) && noEncontrado(respuestas.get(n)));
    const yaExisten = pendientes.filter((n) => !noEncontrado(respuestas.get(n)));
    // yaExisten: pending commands the native side answers, to be removed from `pendientes`.
    expect({ faltan, yaExisten }).toEqual({ faltan: [], yaExisten: [] });
  }, 20_000);

  it("tells a name it does not know as not found", async () => {
    const respuestas = await llamarATodos(["orden_que_no_existe"]);
    expect(noEncontrado(respuestas.get("orden_que_no_existe"))).toBe(true);
  });
});
