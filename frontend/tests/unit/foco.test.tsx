import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useFocoTrasCapas } from "../../src/espacio/foco";
import { Marco as MarcoReal } from "../../src/espacio/Marco";
import { useInterfaz } from "../../src/estado/interfaz";
import { useProductos } from "../../src/estado/productos";
import { iniciarTraducciones } from "../../src/i18n";
import { Enrutador, historiaEnMemoria, pantallaDe, useUbicacion, type Historia } from "../../src/marco/enrutador";
import { VistaProducto } from "../../src/producto/VistaProducto";
import { esperarRespuestas, guion } from "./tiendas";

// The palette's slot in the frame counts the frame's draws: it hears nothing of the route itself.
const dibujosDelMarco = vi.hoisted(() => ({ n: 0 }));
vi.mock("../../src/espacio/PaletaComandos", () => ({
  PaletaComandos: () => {
    dibujosDelMarco.n++;
    return null;
  },
}));

const PRODUCTOS = ["crm", "tareas"].map((clave) => ({
  clave,
  nombre: clave,
  url: `https://panel.example/${clave}/`,
  icono: null,
  servicio: null,
}));

// The frame as it stands to the overlays: a control of the page and the routed product screen below the
// keeper of the focus.
function Marco() {
  useFocoTrasCapas();
  const pantalla = pantallaDe(useUbicacion().pathname);
  return (
    <>
      <button type="button">Buscar</button>
      <input aria-label="Consulta" />
      {pantalla?.nombre === "producto" && <VistaProducto clave={pantalla.clave} />}
    </>
  );
}

let historia: Historia;
let rt: ReturnType<typeof guion>;
let paginaConFoco = true;

beforeEach(async () => {
  await iniciarTraducciones("es");
  rt = guion({ abrir_producto: true, ocultar_producto: null, mover_producto: null, enfocar_producto: null });
  useProductos.setState({ lista: PRODUCTOS, cargando: false, error: null });
  vi.spyOn(document, "hasFocus").mockImplementation(() => paginaConFoco);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  useInterfaz.setState(useInterfaz.getInitialState(), true);
  useProductos.setState(useProductos.getInitialState(), true);
});

async function dibujar(ruta: string) {
  historia = historiaEnMemoria(ruta);
  render(
    <Enrutador historia={historia}>
      <Marco />
    </Enrutador>,
  );
  await act(esperarRespuestas);
  rt.llamadas.length = 0;
}

// Sets the overlay flags as their controls do, each in one turn, with what the overlay does to the focus.
async function fijar(cambio: Partial<ReturnType<typeof useInterfaz.getState>>, foco?: () => void) {
  await act(async () => {
    useInterfaz.setState(cambio);
    foco?.();
    await esperarRespuestas();
  });
}

const enviados = () =>
  rt.llamadas
    .map((l) => l.nombre)
    .filter((n) => ["abrir_producto", "ocultar_producto", "enfocar_producto"].includes(n));
const alConsultar = () => screen.getByLabelText("Consulta").focus();

describe("the focus across the overlays", () => {
  it("goes back to the product's view that held it, after the view is shown again", async () => {
    await dibujar("/p/crm");
    paginaConFoco = false;
    await fijar({ paletaAbierta: true }, () => {
      paginaConFoco = true;
      alConsultar();
    });
    await fijar({ paletaAbierta: false });
    expect(enviados()).toEqual(["ocultar_producto", "abrir_producto", "enfocar_producto"]);
  });

  it("follows one overlay opening another, and gives it back once, when the last one closes", async () => {
    await dibujar("/p/crm");
    paginaConFoco = false;
    await fijar({ paletaAbierta: true }, alConsultar);
    // the palette's "settings": it closes and the dialog opens in the same turn
    await fijar({ paletaAbierta: false, ajustesAbiertos: true });
    expect(enviados()).toEqual(["ocultar_producto"]);
    await fijar({ ajustesAbiertos: false });
    expect(enviados()).toEqual(["ocultar_producto", "abrir_producto", "enfocar_producto"]);
  });

  it.each([
    ["on the home", "/"],
    ["on a product whose view did not hold it", "/p/crm"],
  ])("goes back to the control that opened the overlay %s", async (_caso, ruta) => {
    paginaConFoco = true;
    await dibujar(ruta);
    const buscar = screen.getByRole("button", { name: "Buscar" });
    buscar.focus();
    await fijar({ menuCuentaAbierto: true }, alConsultar);
    await fijar({ menuCuentaAbierto: false });
    expect(document.activeElement).toBe(buscar);
    expect(enviados()).not.toContain("enfocar_producto");
  });

  it("leaves a product left meanwhile alone, and goes to the control instead when it is still there", async () => {
    await dibujar("/p/crm");
    const buscar = screen.getByRole("button", { name: "Buscar" });
    buscar.focus();
    paginaConFoco = false;
    await fijar({ paletaAbierta: true }, alConsultar);
    await act(async () => {
      useInterfaz.setState({ paletaAbierta: false });
      historia.ir("/p/tareas");
      await esperarRespuestas();
    });
    expect(enviados()).not.toContain("enfocar_producto");
    expect(document.activeElement).toBe(buscar);
  });
});

it("a move draws the routed screen again, not the frame", async () => {
  historia = historiaEnMemoria("/");
  render(
    <Enrutador historia={historia}>
      <MarcoReal />
    </Enrutador>,
  );
  await act(esperarRespuestas);
  const antes = dibujosDelMarco.n;
  for (const ruta of ["/p/crm", "/p/tareas", "/"]) {
    await act(async () => {
      historia.ir(ruta);
      await esperarRespuestas();
    });
  }
  expect(dibujosDelMarco.n).toBe(antes);
});
