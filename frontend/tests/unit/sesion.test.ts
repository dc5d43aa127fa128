import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useProductos } from "../../src/estado/productos";
import { useRed } from "../../src/estado/red";
import { mismoCorreo, useSesion, type TiendaSesion } from "../../src/estado/sesion";
import { iniciarTraducciones } from "../../src/i18n";
import { esperarRespuestas, fallo, guion, pendiente, reiniciarTiendas } from "./tiendas";

const ANA = { email: "ana@ejemplo.es", nombre: "Ana" };
const BEA = { email: "bea@ejemplo.es", nombre: null };
const CRM = { clave: "crm", nombre: "CRM", url: "https://crm.ejemplo.es", icono: null, servicio: "crm" };

let deshacer: () => void;
beforeEach(async () => {
  await iniciarTraducciones("es");
  deshacer = reiniciarTiendas();
});
afterEach(() => deshacer());

type Operacion = "recuperar" | "entrar" | "entrarOtra" | "desbloquear" | "salir";
const correr = (op: Operacion) =>
  op === "entrarOtra" ? useSesion.getState().entrar(true) : useSesion.getState()[op]();

const campos = ({ estado, persona, error, detalle }: TiendaSesion) => ({ estado, persona, error, detalle });

describe("session store", () => {
  // from, operation, scripted answers, resulting fields
  // prettier-ignore
  it.each<[string, Partial<TiendaSesion>, Operacion, Record<string, unknown>, Partial<TiendaSesion>]>([
    ["a person", {}, "recuperar", { sesion_actual: ANA }, { estado: "dentro", persona: ANA, error: null, detalle: null }],
    ["no session", {}, "recuperar", { sesion_actual: null, aviso_de_sesion: null }, { estado: "fuera", persona: null, error: null }],
    [
      "no session and the forced sign-out notice",
      {},
      "recuperar",
      { sesion_actual: null, aviso_de_sesion: { motivo: "reentrada", nombre: "CRM" } },
      { estado: "fuera", error: "reentrada", detalle: "CRM" },
    ],
    [
      "no session, the notice fails",
      { error: "red", detalle: "x" },
      "recuperar",
      { sesion_actual: null, aviso_de_sesion: fallo("interno") },
      { estado: "fuera", error: null, detalle: null },
    ],
    [
      "a lock, and the verification refused",
      {},
      "recuperar",
      { sesion_actual: fallo("bloqueada"), desbloquear: fallo("bloqueada") },
      { estado: "bloqueada", persona: null, error: null },
    ],
    [
      "a lock, then unlocked",
      {},
      "recuperar",
      { sesion_actual: fallo("bloqueada"), desbloquear: ANA },
      { estado: "dentro", persona: ANA, error: null },
    ],
    ["another failure", { persona: ANA, estado: "dentro" }, "recuperar", { sesion_actual: fallo("red") }, { estado: "fuera", persona: null, error: "red" }],
    ["signed in", { estado: "fuera", error: "red" }, "entrar", { login_kestrova: ANA }, { estado: "dentro", persona: ANA, error: null }],
    ["sign-in cancelled", { estado: "fuera" }, "entrar", { login_kestrova: fallo("cancelado") }, { estado: "fuera", persona: null, error: null }],
    ["sign-in timed out", { estado: "fuera" }, "entrar", { login_kestrova: fallo("timeout") }, { estado: "fuera", error: "timeout" }],
    ["unlocked with a person", { estado: "bloqueada" }, "desbloquear", { desbloquear: ANA }, { estado: "dentro", persona: ANA }],
    ["unlocked without a session", { estado: "bloqueada" }, "desbloquear", { desbloquear: null }, { estado: "fuera", persona: null }],
    ["verification cancelled", { estado: "bloqueada" }, "desbloquear", { desbloquear: fallo("cancelado") }, { estado: "bloqueada", error: null }],
    ["unlock failed", { estado: "bloqueada" }, "desbloquear", { desbloquear: fallo("sin_verificacion") }, { estado: "fuera", error: "sin_verificacion" }],
    ["signed out", { estado: "dentro", persona: ANA, error: "red" }, "salir", { cerrar_sesion: null }, { estado: "fuera", persona: null, error: null }],
    ["signed out, the native sign-out failed", { estado: "dentro", persona: ANA }, "salir", { cerrar_sesion: fallo("interno") }, { estado: "fuera", persona: null, error: null }],
  ])("%s", async (_caso, desde, op, respuestas, espera) => {
    guion({ productos_de_la_persona: [], cerrar_producto: null, ...respuestas });
    useSesion.setState(desde);
    await correr(op);
    await esperarRespuestas();
    expect(campos(useSesion.getState())).toMatchObject(espera);
  });

  it("sends the browser page's texts in the current language, the unlock reason, and signs in once at a time", async () => {
    const login = pendiente();
    const rt = guion({ login_kestrova: () => login.promesa, cancelar_login: null, desbloquear: null });
    useSesion.setState({ estado: "fuera" });
    const primera = useSesion.getState().entrar();
    await useSesion.getState().entrar(true);
    expect(rt.de("login_kestrova")).toEqual([
      {
        nombre: "login_kestrova",
        args: {
          textos: {
            titulo: "Ya puedes volver a Kestrova",
            cuerpo: "Puedes cerrar esta pestaña.",
            error: "No se pudo entrar. Vuelve a Kestrova e inténtalo de nuevo.",
          },
          otraCuenta: false,
        },
      },
    ]);
    useSesion.getState().cancelar();
    expect(rt.de("cancelar_login")).toHaveLength(1);
    expect(useSesion.getState().estado).toBe("entrando");
    login.rechazar({ kind: "cancelado", message: "cancelado" });
    await primera;
    expect(campos(useSesion.getState())).toMatchObject({ estado: "fuera", error: null });

    const { traduccion } = await import("../../src/i18n");
    await traduccion.cambiarIdioma("en");
    await useSesion.getState().desbloquear();
    expect(rt.de("desbloquear")[0].args).toEqual({ mensaje: "Verify it is you to open Kestrova" });
  });

  it("after a sign-out every sign-in forces the account choice until one succeeds", async () => {
    const rt = guion({ cerrar_sesion: fallo("interno"), login_kestrova: fallo("red"), cerrar_producto: null });
    useSesion.setState({ estado: "dentro", persona: ANA });
    await useSesion.getState().salir();
    expect(localStorage.getItem("ksv.forzarCuenta")).toBe("1");
    await useSesion.getState().entrar();
    expect(localStorage.getItem("ksv.forzarCuenta")).toBe("1");

    guion({ login_kestrova: ANA, productos_de_la_persona: [] });
    await useSesion.getState().entrar();
    expect(localStorage.getItem("ksv.forzarCuenta")).toBeNull();
    const rt2 = guion({ login_kestrova: ANA, productos_de_la_persona: [] });
    useSesion.setState({ estado: "fuera" });
    await useSesion.getState().entrar();
    expect(rt.de("login_kestrova").map((l) => l.args.otraCuenta)).toEqual([true]);
    expect(rt2.de("login_kestrova").map((l) => l.args.otraCuenta)).toEqual([false]);
  });

  it("writes the key only once the native sign-out has completed", async () => {
    const cierre = pendiente();
    guion({ cerrar_sesion: () => cierre.promesa, cerrar_producto: null });
    useSesion.setState({ estado: "dentro", persona: ANA });
    const saliendo = useSesion.getState().salir();
    await esperarRespuestas();
    expect(localStorage.getItem("ksv.forzarCuenta")).toBeNull();
    expect(useSesion.getState().estado).toBe("dentro");
    cierre.resolver(null);
    await saliendo;
    expect(localStorage.getItem("ksv.forzarCuenta")).toBe("1");
  });

  it("storage that cannot be read counts as no forced choice", async () => {
    const rt = guion({ login_kestrova: ANA, productos_de_la_persona: [] });
    localStorage.setItem("ksv.forzarCuenta", "1");
    const original = Storage.prototype.getItem;
    Storage.prototype.getItem = () => {
      throw new DOMException("refused", "SecurityError");
    };
    try {
      useSesion.setState({ estado: "fuera" });
      await useSesion.getState().entrar();
    } finally {
      Storage.prototype.getItem = original;
    }
    expect(rt.de("login_kestrova")[0].args.otraCuenta).toBe(false);
  });

  it("the notice is shown after the first session check only", async () => {
    const avisos = [{ motivo: "reentrada", nombre: "CRM" }, null];
    guion({ sesion_actual: null, aviso_de_sesion: () => avisos.shift() ?? null, cerrar_producto: null });
    await useSesion.getState().recuperar();
    expect(campos(useSesion.getState())).toMatchObject({ error: "reentrada", detalle: "CRM" });
    await useSesion.getState().recuperar();
    expect(campos(useSesion.getState())).toMatchObject({ error: null, detalle: null });
  });

  it.each([
    ["ana@ejemplo.es", "  ANA@Ejemplo.ES ", true],
    ["ana@ejemplo.es", "bea@ejemplo.es", false],
    ["", "", false],
    ["   ", "   ", false],
  ])("mismoCorreo(%j, %j) is %s", (a, b, igual) => {
    expect(mismoCorreo(a, b)).toBe(igual);
  });

  // prettier-ignore
  it.each<[string, Partial<TiendaSesion>, unknown, string, unknown]>([
    ["the same person, other case and spaces", { estado: "dentro", persona: ANA }, { ...ANA, email: " Ana@Ejemplo.es " }, "ok", "dentro"],
    ["another person", { estado: "dentro", persona: ANA }, BEA, "otra", "dentro"],
    ["signed out", { estado: "fuera", persona: null }, ANA, "otra", "fuera"],
    ["cancelled", { estado: "dentro", persona: ANA }, fallo("cancelado"), "cancelado", "dentro"],
    ["failed", { estado: "dentro", persona: ANA }, fallo("red"), "error", "dentro"],
  ])("reautenticar: %s", async (_caso, desde, respuesta, resultado, estado) => {
    const rt = guion({ login_kestrova: respuesta });
    useSesion.setState(desde);
    const antes = useSesion.getState().persona;
    expect(await useSesion.getState().reautenticar()).toBe(resultado);
    expect(rt.de("login_kestrova")[0].args.otraCuenta).toBe(true);
    expect(useSesion.getState().estado).toBe(estado);
    const correcto = resultado === "ok" || resultado === "otra";
    expect(useSesion.getState().persona).toEqual(correcto ? respuesta : antes);
  });
});

describe("products store", () => {
  it("follows the session: entering loads the list, leaving closes the views and empties it", async () => {
    const rt = guion({
      sesion_actual: ANA,
      productos_de_la_persona: [CRM],
      cerrar_sesion: null,
      cerrar_producto: null,
    });
    await useSesion.getState().recuperar();
    await esperarRespuestas();
    expect(useProductos.getState()).toMatchObject({ lista: [CRM], cargando: false, error: null });
    // a change that leaves the state and the account as they were does nothing
    useSesion.setState({ persona: { ...ANA, email: " ANA@ejemplo.es" }, error: "red" });
    await useSesion.getState().salir();
    expect(useProductos.getState().lista).toEqual([]);
    expect(rt.de("productos_de_la_persona")).toHaveLength(1);
    expect(rt.de("cerrar_producto")).toHaveLength(1);
  });

  it("signing in again with another account closes the old views and loads the new account's list", async () => {
    const listaDeBea = pendiente();
    const listas: unknown[] = [[CRM], () => listaDeBea.promesa];
    const entradas: unknown[] = [BEA, { ...BEA, email: "Bea@Ejemplo.es" }];
    const rt = guion({
      login_kestrova: () => entradas.shift(),
      productos_de_la_persona: () => {
        const l = listas.shift();
        return typeof l === "function" ? l() : l;
      },
      cerrar_producto: null,
    });
    useSesion.setState({ estado: "dentro", persona: ANA });
    await esperarRespuestas();
    expect(useProductos.getState().lista).toEqual([CRM]);
    expect(await useSesion.getState().reautenticar()).toBe("otra");
    expect(rt.de("cerrar_producto")).toHaveLength(1);
    expect(useProductos.getState()).toMatchObject({ lista: [], cargando: true });
    listaDeBea.resolver([{ ...CRM, clave: "tareas" }]);
    await esperarRespuestas();
    expect(useProductos.getState().lista.map((p) => p.clave)).toEqual(["tareas"]);
    // the same account again leaves views and list alone
    expect(await useSesion.getState().reautenticar()).toBe("ok");
    expect(rt.de("cerrar_producto")).toHaveLength(1);
    expect(rt.de("productos_de_la_persona")).toHaveLength(2);
  });

  it("one request at a time; unauthorized keeps the list and learns the session again", async () => {
    const lista = pendiente();
    const rt = guion({
      productos_de_la_persona: () => lista.promesa,
      sesion_actual: fallo("bloqueada"),
      desbloquear: fallo("cancelado"),
    });
    useProductos.setState({ lista: [CRM] });
    const primera = useProductos.getState().cargar();
    await useProductos.getState().cargar();
    expect(rt.de("productos_de_la_persona")).toHaveLength(1);
    lista.rechazar({ kind: "unauthorized", message: "hace falta volver a entrar" });
    await primera;
    await esperarRespuestas();
    expect(useProductos.getState()).toMatchObject({ lista: [CRM], cargando: false, error: "unauthorized" });
    expect(rt.de("sesion_actual")).toHaveLength(1);
    expect(useSesion.getState().estado).toBe("bloqueada");
  });

  it("a list that failed offline is asked for again when the machine is back online", async () => {
    const respuestas: unknown[] = [fallo("red"), [CRM]];
    const rt = guion({ productos_de_la_persona: () => respuestas.shift() });
    useProductos.setState({ lista: [CRM] });
    window.dispatchEvent(new Event("offline"));
    expect(useRed.getState().enLinea).toBe(false);
    await useProductos.getState().cargar();
    expect(useProductos.getState()).toMatchObject({ lista: [CRM], error: "red" });
    window.dispatchEvent(new Event("online"));
    expect(useRed.getState().enLinea).toBe(true);
    await esperarRespuestas();
    expect(rt.de("productos_de_la_persona")).toHaveLength(2);
    expect(useProductos.getState()).toMatchObject({ lista: [CRM], error: null });
    // back online with no failed list asks for nothing
    window.dispatchEvent(new Event("online"));
    expect(rt.de("productos_de_la_persona")).toHaveLength(2);
  });

  it("drops a list asked for before a sign-out, and the next sign-in asks again", async () => {
    const vieja = pendiente();
    const rt = guion({ productos_de_la_persona: () => vieja.promesa, cerrar_producto: null, cerrar_sesion: null });
    useSesion.setState({ estado: "dentro", persona: ANA });
    await esperarRespuestas();
    await useSesion.getState().salir();
    const rt2 = guion({ productos_de_la_persona: [] });
    useSesion.setState({ estado: "dentro", persona: BEA });
    vieja.resolver([CRM]);
    await esperarRespuestas();
    expect(rt.de("productos_de_la_persona")).toHaveLength(1);
    expect(rt2.de("productos_de_la_persona")).toHaveLength(1);
    expect(useProductos.getState()).toMatchObject({ lista: [], cargando: false });
  });
});
