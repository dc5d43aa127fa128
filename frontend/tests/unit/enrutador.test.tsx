import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Enrutador, pantallaDe, useHistoria, useNavegar, useUbicacion, type Historia } from "../../src/marco/enrutador";

afterEach(() => {
  cleanup();
  window.history.replaceState(null, "", "/");
});

describe("router", () => {
  it.each([
    ["/", { nombre: "inicio" }],
    ["/p/crm", { nombre: "producto", clave: "crm" }],
    ["/p/crm/", { nombre: "producto", clave: "crm" }],
    ["/P/cuenta-eliminar", { nombre: "producto", clave: "cuenta-eliminar" }],
    ["/p/a%20b", { nombre: "producto", clave: "a b" }],
    ["/p/%E0%A4%A", { nombre: "producto", clave: "%E0%A4%A" }],
    ["/p/", null],
    ["/p/crm/contactos", null],
    ["/ajustes", null],
  ])("%s shows %j", (ruta, pantalla) => {
    expect(pantallaDe(ruta)).toEqual(pantalla);
  });

  it("pushes an entry with a new key for each navigation and follows Back", async () => {
    const vistas: string[] = [];
    let navegar: (destino: string) => void = () => {};
    let historia!: Historia;
    function Lugar() {
      const u = useUbicacion();
      navegar = useNavegar();
      historia = useHistoria();
      vistas.push(u.key);
      return <p>{u.pathname + u.search}</p>;
    }
    render(
      <Enrutador>
        <Lugar />
      </Enrutador>,
    );
    expect(screen.getByText("/")).toBeTruthy();

    act(() => navegar("/p/crm?ruta=%2Fcontactos%2F5"));
    expect(screen.getByText("/p/crm?ruta=%2Fcontactos%2F5")).toBeTruthy();
    expect(window.location.pathname).toBe("/p/crm");
    const primera = vistas.at(-1);
    act(() => navegar("/p/crm?ruta=%2Fcontactos%2F5"));
    const segunda = vistas.at(-1);
    expect(segunda).not.toBe(primera);
    expect(window.history.length).toBeGreaterThanOrEqual(3);

    // Back: the page follows the browser, with that entry's key again
    await act(async () => {
      window.history.back();
      await new Promise((listo) => window.addEventListener("popstate", listo, { once: true }));
    });
    expect(screen.getByText("/p/crm?ruta=%2Fcontactos%2F5")).toBeTruthy();
    expect(vistas.at(-1)).toBe(primera);

    // the entry written again: the same key, no new entry, the browser's address with it
    const entradas = window.history.length;
    act(() => historia.reemplazar("/p/crm"));
    expect(screen.getByText("/p/crm")).toBeTruthy();
    expect([vistas.at(-1), window.history.length, window.location.search]).toEqual([primera, entradas, ""]);
  });

  it("still moves when the engine refuses new entries, until Back", async () => {
    let navegar: (destino: string) => void = () => {};
    function Lugar() {
      navegar = useNavegar();
      const u = useUbicacion();
      return <p>{u.pathname + u.search}</p>;
    }
    render(
      <Enrutador>
        <Lugar />
      </Enrutador>,
    );
    act(() => navegar("/p/crm"));
    const empujar = window.history.pushState;
    window.history.pushState = () => {
      throw new DOMException("more than 100 times per 10 seconds", "SecurityError");
    };
    try {
      act(() => navegar("/p/tareas?ruta=%2Fhoy"));
      expect(screen.getByText("/p/tareas?ruta=%2Fhoy")).toBeTruthy();
      act(() => navegar("/p/facturas"));
      expect(screen.getByText("/p/facturas")).toBeTruthy();
    } finally {
      window.history.pushState = empujar;
    }
    await act(async () => {
      window.history.back();
      await new Promise((listo) => window.addEventListener("popstate", listo, { once: true }));
    });
    expect(screen.getByText("/")).toBeTruthy();
  });
});
