import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { escuchar, invocar, tipoDeFallo } from "../../src/shell";
import { useEvento } from "../../src/shell/useEvento";
import { instalarRuntime } from "./runtimeFalso";

describe("shell module", () => {
  it.each([
    [{ kind: "red", message: "sin red" }, "red"],
    [{ kind: "unauthorized", message: "hace falta volver a entrar" }, "unauthorized"],
    ["Command no_existe not found", "interno"],
    [{ message: "sin tipo" }, "interno"],
    [null, "interno"],
    [undefined, "interno"],
    [new Error("x"), "interno"],
  ])("tipoDeFallo(%j) is %s", (fallo, tipo) => {
    expect(tipoDeFallo(fallo)).toBe(tipo);
  });

  it("invocar passes the name and arguments and gives back the answer or the rejection as it came", async () => {
    const rt = instalarRuntime({ ajustes_leer: () => ({ tema: "oscuro" }) });
    await expect(invocar("ajustes_leer")).resolves.toEqual({ tema: "oscuro" });
    const rechazo = await invocar("no_existe", { a: 1 }).catch((e) => e);
    expect(rechazo).toBe("Command no_existe not found");
    expect(tipoDeFallo(rechazo)).toBe("interno");
    expect(rt.llamadas).toEqual([
      { nombre: "ajustes_leer", args: {} },
      { nombre: "no_existe", args: { a: 1 } },
    ]);
  });

  it("invocar without a page runtime fails as interno instead of throwing", async () => {
    delete window.__kestrova;
    const fallo = await invocar("ajustes_leer").catch((e) => e);
    expect(tipoDeFallo(fallo)).toBe("interno");
  });

  it("escuchar delivers payloads until ended", async () => {
    const rt = instalarRuntime();
    const vistos: unknown[] = [];
    const terminar = await escuchar("producto-listo", (c) => vistos.push(c));
    rt.emitir("producto-listo", "crm");
    terminar();
    rt.emitir("producto-listo", "tareas");
    expect(vistos).toEqual(["crm"]);
  });

  it("useEvento ends its subscription on unmount, also when the subscription completes afterwards", async () => {
    const rt = instalarRuntime();
    const vistos: unknown[] = [];
    function Oyente() {
      useEvento<string>("abrir-producto", (c) => vistos.push(c));
      return null;
    }
    const a = render(<Oyente />);
    await Promise.resolve();
    rt.emitir("abrir-producto", { clave: "crm" });
    a.unmount();
    expect(rt.oyentes("abrir-producto")).toBe(0);

    const b = render(<Oyente />);
    b.unmount();
    await new Promise((r) => setTimeout(r, 0));
    expect(rt.oyentes("abrir-producto")).toBe(0);
    expect(vistos).toEqual([{ clave: "crm" }]);
  });
});
