import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAjustes } from "../../src/ajustes/useAjustes";
import { useProductos } from "../../src/estado/productos";
import { useSesion } from "../../src/estado/sesion";
import { useEnlaces } from "../../src/estado/useEnlaces";
import { useEventosDeCuenta } from "../../src/estado/useEventosDeCuenta";
import { iniciarTraducciones } from "../../src/i18n";
import { Enrutador, historiaEnMemoria } from "../../src/marco/enrutador";
import { esperarRespuestas, guion, reiniciarTiendas } from "./tiendas";

const producto = (clave: string) => ({
  clave,
  nombre: clave,
  url: "https://" + clave + ".ejemplo.es",
  icono: null,
  servicio: null,
});
const ANA = { email: "ana@ejemplo.es", nombre: "Ana" };

let deshacer: () => void;
beforeEach(async () => {
  await iniciarTraducciones("es");
  useAjustes.setState(useAjustes.getInitialState(), true);
});
afterEach(() => {
  cleanup();
  deshacer?.();
});

function Ganchos() {
  useEnlaces();
  useEventosDeCuenta();
  return null;
}

async function montar(respuestas: Record<string, unknown>, ruta = "/") {
  const rt = guion({ cerrar_producto: null, ajustes_guardar: (a: unknown) => a, ...respuestas });
  deshacer = reiniciarTiendas();
  const historia = historiaEnMemoria(ruta);
  render(
    <Enrutador historia={historia}>
      <Ganchos />
    </Enrutador>,
  );
  await act(esperarRespuestas);
  const lugar = () => historia.actual().pathname + historia.actual().search;
  return { rt, lugar };
}

// An event from the native side, and the turn in which the page acts on it.
const emitir = (rt: { emitir(e: string, c: unknown): void }, carga: unknown) =>
  act(async () => {
    rt.emitir("abrir-producto", carga);
    await esperarRespuestas();
  });

const entrarCon = async (lista: unknown[]) => {
  await act(async () => {
    useSesion.setState({ estado: "dentro", persona: ANA });
    await esperarRespuestas();
  });
  expect(useProductos.getState().lista).toEqual(lista);
};

describe("useEnlaces", () => {
  it("a link that arrived before sign-in opens once the list has loaded; of two links only the later", async () => {
    const pendientes: unknown[] = [{ clave: "tareas", ruta: null }];
    const { rt, lugar } = await montar({
      enlace_pendiente: () => pendientes.shift() ?? null,
      productos_de_la_persona: [producto("crm"), producto("tareas")],
    });
    expect(rt.de("enlace_pendiente")).toHaveLength(1);
    await emitir(rt, { clave: "crm", ruta: "/contactos/5" });
    expect(lugar()).toBe("/");
    await entrarCon([producto("crm"), producto("tareas")]);
    expect(lugar()).toBe("/p/crm?ruta=%2Fcontactos%2F5");
    expect(useAjustes.getState().recientes).toEqual(["crm"]);
  });

  it("a link heard in its event is taken from the native side too: the page loaded again opens nothing", async () => {
    // the native side keeps the last link it emitted until the page takes it
    let guardado: unknown = null;
    const respuestas = {
      enlace_pendiente: () => {
        const e = guardado;
        guardado = null;
        return e;
      },
      productos_de_la_persona: [producto("crm"), producto("tareas")],
    };
    const { rt, lugar } = await montar(respuestas);
    await entrarCon([producto("crm"), producto("tareas")]);
    guardado = { clave: "crm", ruta: "/contactos/5" };
    await emitir(rt, guardado);
    expect([lugar(), guardado]).toEqual(["/p/crm?ruta=%2Fcontactos%2F5", null]);
    // a newer link found there when taking the copy is opened (its event is still on the way)
    guardado = { clave: "tareas", ruta: "/hoy" };
    await emitir(rt, { clave: "crm", ruta: "/empresas" });
    expect([lugar(), guardado]).toEqual(["/p/tareas?ruta=%2Fhoy", null]);

    // the main view's process ended and its page loads again, at the home
    cleanup();
    deshacer();
    const otra = await montar(respuestas);
    await entrarCon([producto("crm"), producto("tareas")]);
    expect(otra.lugar()).toBe("/");
    expect(otra.rt.de("enlace_pendiente")).toHaveLength(1);
  });

  it("a link to a key that is not in the list is dropped; a later list change opens nothing", async () => {
    const { rt, lugar } = await montar({ enlace_pendiente: null, productos_de_la_persona: [producto("crm")] });
    await entrarCon([producto("crm")]);
    await emitir(rt, { clave: "facturacion", ruta: null });
    act(() => useProductos.setState({ lista: [producto("crm"), producto("facturacion")] }));
    expect(lugar()).toBe("/");
    await emitir(rt, { clave: "crm", ruta: "" });
    expect(lugar()).toBe("/p/crm");
  });

  it("a burst of links opens the last one, once, though the engine refuses history entries past 100", async () => {
    const empujar = window.history.pushState.bind(window.history);
    let entradas = 0;
    window.history.pushState = (...args: Parameters<History["pushState"]>) => {
      if (++entradas > 100) throw new DOMException("more than 100 times per 10 seconds", "SecurityError");
      empujar(...args);
    };
    try {
      const productos = Array.from({ length: 300 }, (_, i) => producto("p" + (i + 1)));
      const rt = guion({
        ajustes_guardar: (a: unknown) => a,
        enlace_pendiente: null,
        productos_de_la_persona: productos,
      });
      deshacer = reiniciarTiendas();
      render(
        <Enrutador>
          <Ganchos />
        </Enrutador>,
      );
      await act(esperarRespuestas);
      await entrarCon(productos);
      await act(async () => {
        for (let i = 1; i <= 300; i++) rt.emitir("abrir-producto", { clave: "p" + i, ruta: null });
        await esperarRespuestas();
      });
      expect(window.location.pathname).toBe("/p/p300");
      expect(useAjustes.getState().recientes).toEqual(["p300"]);
      expect(entradas).toBe(1);
    } finally {
      window.history.pushState = empujar;
      window.history.replaceState(null, "", "/");
    }
  });

  it("after a forced sign-out: home at once, the notice on the welcome screen, and the product again after sign-in", async () => {
    const pendientes: unknown[] = [null, { clave: "crm", ruta: "/facturas/9" }];
    const sesiones: unknown[] = [null];
    const { rt, lugar } = await montar(
      {
        enlace_pendiente: () => pendientes.shift() ?? null,
        sesion_actual: () => sesiones.shift() ?? null,
        aviso_de_sesion: { motivo: "caducada", nombre: "CRM" },
        productos_de_la_persona: [producto("crm")],
      },
      "/p/crm",
    );
    await entrarCon([producto("crm")]);
    await act(async () => {
      rt.emitir("sesion-caducada", null);
      await esperarRespuestas();
    });
    expect(lugar()).toBe("/");
    expect(useSesion.getState()).toMatchObject({ estado: "fuera", error: "caducada", detalle: "CRM" });
    expect(rt.de("enlace_pendiente")).toHaveLength(1);
    await entrarCon([producto("crm")]);
    expect(rt.de("enlace_pendiente")).toHaveLength(2);
    expect(lugar()).toBe("/p/crm?ruta=%2Ffacturas%2F9");
  });
});
