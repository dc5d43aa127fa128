import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useInterfaz } from "../../src/estado/interfaz";
import { useProductos } from "../../src/estado/productos";
import { historiaEnMemoria } from "../../src/marco/enrutador";
import { abrirAlMoverse, tomarAdelantada } from "../../src/producto/apertura";
import { instalarRuntime } from "./runtimeFalso";

const producto = (clave: string) => ({ clave, nombre: clave, url: "", icono: null, servicio: null });

describe("an open sent as the page moves to a product", () => {
  let rt: ReturnType<typeof instalarRuntime>;
  let historia: ReturnType<typeof historiaEnMemoria>;
  let dejar: () => void;
  beforeEach(() => {
    rt = instalarRuntime({ abrir_producto: () => false, ocultar_producto: () => null });
    useProductos.setState({ lista: [producto("crm"), producto("tareas")] });
    const area = document.createElement("main");
    area.setAttribute("data-area-producto", "");
    document.body.append(area);
    historia = historiaEnMemoria("/");
    dejar = abrirAlMoverse(historia);
  });
  afterEach(() => {
    dejar();
    tomarAdelantada("crm", historia.actual().key);
    document.body.replaceChildren();
    useInterfaz.setState({ paletaAbierta: false });
    useProductos.setState(useProductos.getInitialState(), true);
  });

  const envios = () =>
    rt.llamadas
      .filter((l) => ["abrir_producto", "ocultar_producto"].includes(l.nombre))
      .map((l) => [l.nombre, l.args.clave ?? null, l.args.ruta ?? null]);

  it("goes out in the move itself, with the route's path, for the screen drawn for that entry to take", () => {
    historia.ir("/p/crm?ruta=%2Fcontactos%2F5");
    expect(envios()).toEqual([["abrir_producto", "crm", "/contactos/5"]]);
    expect(tomarAdelantada("crm", "otra entrada")).toBeNull();
    expect(tomarAdelantada("crm", historia.actual().key)?.ruta).toBe("/contactos/5");
    historia.ir("/");
    expect(envios()).toHaveLength(1);
  });

  it("is hidden when the page moves on before a screen took it; a move to another product opens that one", () => {
    historia.ir("/p/crm");
    historia.ir("/p/tareas");
    historia.ir("/");
    expect(envios()).toEqual([
      ["abrir_producto", "crm", null],
      ["abrir_producto", "tareas", null],
      ["ocultar_producto", null, null],
    ]);
  });

  it.each([
    ["an overlay covers the product area", () => useInterfaz.setState({ paletaAbierta: true }), "/p/crm"],
    ["the key has no product", () => {}, "/p/facturacion"],
    [
      "a product screen is drawn: it switches the views itself",
      () => {
        const hueco = document.createElement("div");
        hueco.setAttribute("data-zona-producto", "");
        document.querySelector("main")!.append(hueco);
      },
      "/p/tareas",
    ],
  ])("sends nothing when %s", (_, antes, destino) => {
    antes();
    historia.ir(destino);
    expect(envios()).toEqual([]);
  });
});
