// Sign-in in the real application: the program under Xvfb against the standalone test panel, a private
// keyring on a private D-Bus session, and a BROWSER script that plays the system browser by following
// the authorization page's redirect to the loopback address. The welcome screen's button is clicked as
// a person would; the run ends signed in with the refresh token in the keychain, and a product opened
// through the app's own link shows its page. Screenshots of each step stay under build/ventana/entrada/.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as dormir } from "node:timers/promises";

const RAIZ = resolve(import.meta.dirname, "../../..");
const PROGRAMA = resolve(import.meta.dirname, process.env.KESTROVA_PROGRAMA ?? "../../../build/kestrova");
const PANEL = resolve(
  import.meta.dirname,
  process.env.KESTROVA_PANEL_DE_PRUEBA ?? "../../../build/kestrova-panel-de-prueba",
);
const CAPTURAS = resolve(RAIZ, "build/ventana/entrada");
const GUION = resolve(import.meta.dirname, "entrada.sh");
const FALTA = [PROGRAMA, PANEL].find((p) => !existsSync(p));

const NAVEGADOR = `#!/usr/bin/env bash
# Plays the system browser: after a moment, follows the authorization page to the loopback address, in
# the background.
url=\${@: -1}
printf '%s\\n' "$url" >>"$CARPETA_NAVEGADOR/navegador.log"
sleep 2 && curl -sS -L --max-redirs 5 --max-time 60 --cacert "$CA_NAVEGADOR" -o "$CARPETA_NAVEGADOR/vuelta.html" "$url" \\
  >>"$CARPETA_NAVEGADOR/navegador.log" 2>&1 &
exit 0
`;

async function arrancarPanel(casa) {
  const registro = join(casa, "panel.log");
  const guion = join(casa, "guion.json");
  writeFileSync(
    guion,
    JSON.stringify({
      persona: { email: "ana@example.com", name: "Ana Prueba" },
      productos: [{ clave: "crm", nombre: "CRM", url: "{panel}/productos/crm/", icono: null, servicio: "crm" }],
    }),
  );
  const salida = openSync(registro, "a");
  const panel = spawn(PANEL, ["--puerto", "0", "--certificados", join(casa, "panel"), "--guion", guion], {
    stdio: ["ignore", salida, "ignore"],
  });
  for (let i = 0; i < 100; i++) {
    const primera = readFileSync(registro, "utf8").split("\n")[0];
    if (primera) {
      try {
        const { url, ca } = JSON.parse(primera);
        if (url && ca) return { panel, registro, url, ca };
      } catch {
        // line not complete yet
      }
    }
    await dormir(100);
  }
  panel.kill();
  throw new Error("the test panel did not start");
}

describe("signing in through the application window", { skip: FALTA && `${FALTA} not built` }, () => {
  it("clicks the welcome button, the browser comes back to the loopback, the page signs in, the keychain holds the token", async () => {
    const casa = mkdtempSync(join(tmpdir(), "kestrova-entrada-"));
    rmSync(CAPTURAS, { recursive: true, force: true });
    mkdirSync(CAPTURAS, { recursive: true });
    const { panel, registro, url, ca } = await arrancarPanel(casa);
    try {
      mkdirSync(join(casa, "run"), { mode: 0o700 });
      const navegador = join(casa, "navegador");
      writeFileSync(navegador, NAVEGADOR);
      chmodSync(navegador, 0o755);
      const env = {
        PATH: process.env.PATH,
        HOME: casa,
        XDG_CONFIG_HOME: join(casa, ".config"),
        XDG_STATE_HOME: join(casa, ".local", "state"),
        XDG_DATA_HOME: join(casa, ".local", "share"),
        XDG_CACHE_HOME: join(casa, ".cache"),
        XDG_RUNTIME_DIR: join(casa, "run"),
        LANG: "C.UTF-8",
        KESTROVA_PANEL_URL: url,
        SSL_CERT_FILE: ca,
        BROWSER: navegador,
        CARPETA_NAVEGADOR: casa,
        CA_NAVEGADOR: ca,
      };
      const orden =
        'printf "test-pass\\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && ' +
        'exec xvfb-run -a -s "-screen 0 1400x900x24" "$0" "$@"';
      let salida;
      try {
        salida = execFileSync(
          "dbus-run-session",
          ["--", "sh", "-c", orden, GUION, PROGRAMA, CAPTURAS, registro, "90"],
          {
            env,
            encoding: "utf8",
            timeout: 150_000,
          },
        );
      } catch (e) {
        salida = `${e.stdout ?? ""}${e.message}`;
      }
      const ultima = salida.trim().split("\n").at(-1);
      const peticiones = readFileSync(registro, "utf8");
      const vuelta = existsSync(join(casa, "vuelta.html")) ? readFileSync(join(casa, "vuelta.html"), "utf8") : "";
      const detalle = `${salida}\n--- panel\n${peticiones}\n--- screenshots in ${CAPTURAS}`;
      assert.match(ultima, /^refresh:[1-9]\d*$/, detalle);
      for (const ruta of ["/oidc/authorize", "/api/oidc/token", "/api/oidc/ticket", "/app/entrar", "/productos/crm/"]) {
        assert.ok(peticiones.includes(`"ruta":"${ruta}"`), `${ruta} not asked\n${detalle}`);
      }
      // the browser's page after sign-in carries the texts the page sent
      assert.match(vuelta, /Ya puedes volver a Kestrova|You can go back to Kestrova/);
      for (const paso of ["1-bienvenida", "2-esperando-al-navegador", "3-dentro", "4-producto"]) {
        assert.ok(existsSync(join(CAPTURAS, paso + ".png")), paso);
      }
    } finally {
      panel.kill();
      rmSync(casa, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    }
  });
});
