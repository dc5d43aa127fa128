import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useInterfaz } from "../../src/estado/interfaz";
import { adelantarApertura, tomarAdelantada } from "../../src/producto/apertura";
import { instalarRuntime } from "./runtimeFalso";

const unaTarea = () => new Promise((listo) => setTimeout(listo, 0));

describe("an open sent from a press on the home", () => {
  let rt: ReturnType<typeof instalarRuntime>;
  beforeEach(() => {
    rt = instalarRuntime({ abrir_producto: () => false, ocultar_producto: () => null });
    const area = document.createElement("main");
    area.setAttribute("data-area-producto", "");
    document.body.append(area);
  });
  afterEach(() => {
    document.body.replaceChildren();
    useInterfaz.setState({ paletaAbierta: false });
  });

  const envios = () =>
    rt.llamadas
      .filter((l) => ["abrir_producto", "ocultar_producto"].includes(l.nombre))
      .map((l) => [l.nombre, l.args.clave ?? null, l.args.secuencia ?? l.args]);

  it("is hidden again after the press's task when no product screen takes it, and left alone when one does", async () => {
    adelantarApertura("crm");
    await unaTarea();
    const [abierta, oculta] = envios();
    expect([abierta[0], abierta[1], oculta?.[0]]).toEqual(["abrir_producto", "crm", "ocultar_producto"]);
    expect(Number(oculta[2])).toBeGreaterThan(Number(abierta[2]));

    rt.llamadas.length = 0;
    adelantarApertura("tareas");
    expect(tomarAdelantada("crm")).toBeNull();
    expect(tomarAdelantada("tareas")?.clave).toBe("tareas");
    await unaTarea();
    expect(envios().map((e) => e[0])).toEqual(["abrir_producto"]);
  });

  it("sends nothing while an overlay covers the product area", async () => {
    useInterfaz.setState({ paletaAbierta: true });
    adelantarApertura("crm");
    await unaTarea();
    expect(envios()).toEqual([]);
  });
});
