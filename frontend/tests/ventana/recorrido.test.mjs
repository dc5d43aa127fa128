// The whole application, as a person uses it: the program under Xvfb against the standalone test panel, in
// a network namespace of its own (so the panel's fixed port, compiled into this build's update feed, is
// private to the run), with a private home, D-Bus session and keyring, and a BROWSER script that plays the
// system browser (it follows the authorization back to the loopback address once the walk lets it, and
// only logs other addresses). recorrido.sh drives the window step by step; a screenshot of each step
// stays under build/ventana/recorrido/.
// No other X server may start beside it (`test:ventana` runs the window tests one at a time): two
// `xvfb-run -a` at once take the same display number, and the web processes, sandboxed outside this
// namespace's network, reach X only through the display's socket file, which the other server replaces.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const RAIZ = resolve(import.meta.dirname, "../../..");
const PROGRAMA = resolve(RAIZ, process.env.KESTROVA_RECORRIDO ?? "build/kestrova-recorrido");
const PANEL = resolve(RAIZ, process.env.KESTROVA_PANEL_DE_PRUEBA ?? "build/kestrova-panel-de-prueba");
const CLAVE = resolve(RAIZ, "build/ventana/clave-de-prueba.key");
const PUERTO = 47431;
const CAPTURAS = resolve(RAIZ, "build/ventana/recorrido");
const GUION = resolve(import.meta.dirname, "recorrido.sh");
const FALTA = [PROGRAMA, PANEL, CLAVE].find((p) => !existsSync(p));

const NAVEGADOR = `#!/usr/bin/env bash
# Plays the system browser: follows the authorization page to the loopback address in the background once
# the walk has left the file "seguir" (it shows the waiting screen first), for at most 60 s; any other address
# is only logged.
url=\${@: -1}
printf '%s\\n' "$url" >>"$CARPETA_NAVEGADOR/navegador.log"
case "$url" in
  https://127.0.0.1:*/oidc/authorize*)
    (
      for _ in $(seq 1 600); do
        [ -e "$CARPETA_NAVEGADOR/seguir" ] && break
        sleep 0.1
      done
      curl -sS -L --max-redirs 5 --max-time 60 --cacert "$CA_NAVEGADOR" -o "$CARPETA_NAVEGADOR/vuelta.html" \\
        "$url" >>"$CARPETA_NAVEGADOR/navegador.log" 2>&1
    ) &
    ;;
esac
exit 0
`;

// A product page of one background colour; `enlaces` are blocks of their own colours, `pequenos` a row of
// small ones (recorrido.sh finds and clicks them by colour); `guion` runs when the page loads.
function pagina(titulo, fondo, enlaces = [], pequenos = [], guion = "") {
  const bloque =
    (clase) =>
    ([id, href, color, texto]) =>
      `<a id="${id}" class="${clase}" href="${href}" style="background:${color}">${texto}</a>`;
  return {
    tipo: "text/html; charset=utf-8",
    cuerpo:
      `<!doctype html><html lang="es"><meta charset="utf-8"><title>${titulo}</title><style>` +
      `html,body{margin:0;height:100%;overflow:hidden;background:${fondo}}` +
      "a{display:block;width:260px;height:90px;margin:24px;padding:12px;box-sizing:border-box;" +
      "color:#fff;font:600 16px sans-serif;text-decoration:none}" +
      "a.p{display:inline-block;width:120px;height:36px;margin:0 0 0 24px;padding:4px;font-size:11px}</style>" +
      `<body>${enlaces.map(bloque("g")).join("")}<div>${pequenos.map(bloque("p")).join("")}</div>` +
      (guion ? `<script>${guion}</script>` : "") +
      "</body></html>",
  };
}

// "/productos/KEY/ir?a=URL" sends its view to URL from a timer (no gesture), once per tab: a re-entry that
// brings the view back to it does not go again. Its block leads back to the product's first page.
const IR_POR_TEMPORIZADOR =
  "const a = new URLSearchParams(location.search).get('a');" +
  "if (a && !sessionStorage.getItem(location.search)) { sessionStorage.setItem(location.search, '1');" +
  " setTimeout(() => { location.href = a; }, 400); }";
const ir = (destino, clave = "crm") => `/productos/${clave}/ir?a=${encodeURIComponent(destino)}`;
const pagina_ir = (clave) =>
  pagina(
    "Ir",
    "rgb(200,230,201)",
    [["volver", `/productos/${clave}/`, "rgb(63,81,181)", "Volver"]],
    [],
    IR_POR_TEMPORIZADOR,
  );

const GUION_PANEL = {
  persona: { email: "ana@example.com", name: "Ana Prueba" },
  productos: [
    { clave: "crm", nombre: "CRM", url: "{panel}/productos/crm/", icono: null, servicio: "ventas" },
    { clave: "tareas", nombre: "Tareas", url: "{panel}/productos/tareas/", icono: null, servicio: "proyectos" },
    { clave: "notas", nombre: "Notas", url: "{panel}/productos/notas/", icono: null, servicio: "proyectos" },
  ],
  descargas: { "informe.txt": "Informe de prueba\n", "instalar.exe": "MZ no es un programa\n" },
  paginas: {
    "/productos/crm/": pagina(
      "CRM",
      "rgb(253,231,200)",
      [
        ["externo", "https://externo.example/ayuda", "rgb(30,136,229)", "Sitio externo"],
        ["descarga", "/descargas/informe.txt", "rgb(67,160,71)", "informe.txt"],
        ["ejecutable", "/descargas/instalar.exe", "rgb(142,36,170)", "instalar.exe"],
      ],
      [
        ["fuera", ir(`https://localhost:${PUERTO}/externo/marco`), "rgb(0,137,123)", "Fuera"],
        ["entrar", ir(`https://127.0.0.1:${PUERTO}/entrar`), "rgb(84,110,122)", "Entrar"],
        ["caducar", "/productos/crm/caducar", "rgb(255,143,0)", "Caducar"],
      ],
    ),
    "/productos/crm/ir": pagina_ir("crm"),
    // The system browser is opened for a view's pages without a gesture once every 10 s at most: the next
    // two outside pages leave from the timer pages of other products.
    "/productos/tareas/": pagina(
      "Tareas",
      "rgb(207,216,250)",
      [],
      [["inaccesible", ir("https://externo.example/temporizador", "tareas"), "rgb(121,85,72)", "Inaccesible"]],
    ),
    "/productos/tareas/ir": pagina_ir("tareas"),
    "/productos/notas/": pagina(
      "Notas",
      "rgb(215,204,200)",
      [],
      [["redirigida", ir("/productos/notas/redirigida", "notas"), "rgb(244,81,30)", "Redirigida"]],
    ),
    "/productos/notas/ir": pagina_ir("notas"),
    "/productos/notas/redirigida": { estado: 302, cabeceras: { Location: "https://externo.example/redirigida" } },
    "/productos/tareas/otra": pagina("Otra página de Tareas", "rgb(255,249,196)"),
  },
};

describe("the whole application", { skip: FALTA && `${FALTA} not built` }, () => {
  // One walk in a fresh home; its output and the details to show on failure.
  const recorrer = () => {
    const casa = mkdtempSync(join(tmpdir(), "kestrova-recorrido-"));
    rmSync(CAPTURAS, { recursive: true, force: true });
    mkdirSync(CAPTURAS, { recursive: true });
    try {
      mkdirSync(join(casa, "run"), { mode: 0o700 });
      const actualizaciones = join(casa, "actualizaciones");
      // The feed and the package are served by the rows that recorrido.sh has written when it signs them.
      const guion = structuredClone(GUION_PANEL);
      guion.respuestas = {
        "/actualizaciones/kestrova-43.1.0": {
          tipo: "application/octet-stream",
          archivo: join(actualizaciones, "kestrova-43.1.0.alterado"),
          veces: 1,
        },
      };
      writeFileSync(join(casa, "guion.json"), JSON.stringify(guion));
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
        BROWSER: navegador,
        CARPETA_NAVEGADOR: casa,
        PUERTO_PANEL: String(PUERTO),
      };
      const orden =
        "ip link set lo up && ip route add default dev lo && exec dbus-run-session -- sh -c '" +
        'printf "test-pass\\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && ' +
        'exec xvfb-run -a -s "-screen 0 1400x900x24" "$0" "$@"' +
        '\' "$0" "$@"';
      let salida;
      try {
        salida = execFileSync(
          "unshare",
          [
            "--net",
            "--pid",
            "--fork",
            "--kill-child",
            "--mount-proc",
            "sh",
            "-c",
            orden,
            GUION,
            PROGRAMA,
            PANEL,
            casa,
            CAPTURAS,
            CLAVE,
            "90",
          ],
          { env, encoding: "utf8", timeout: 900_000 },
        );
      } catch (e) {
        salida = `${e.stdout ?? ""}${e.message}`;
      }
      const leer = (f) => (existsSync(join(casa, f)) ? readFileSync(join(casa, f), "utf8") : "");
      const detalle = `${salida}\n--- panel\n${leer("panel.log")}\n--- browser\n${leer("navegador.log")}\n--- screenshots in ${CAPTURAS}`;
      return { salida, detalle };
    } finally {
      rmSync(casa, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    }
  };

  it("walks every main road once, from signing in to the next start signed out", () => {
    const { salida, detalle } = recorrer();
    assert.match(salida, /^recorrido: completo$/m, detalle);
  });
});
