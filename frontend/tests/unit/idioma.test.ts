import { act, cleanup, render, screen } from "@testing-library/react";
import { createElement } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { elegirIdioma, iniciarTraducciones, traduccion, useTraduccion } from "../../src/i18n";
import { es } from "../../src/i18n/es";

afterEach(cleanup);

describe("language", () => {
  it.each([
    ["en-GB", "en"],
    ["EN", "en"],
    ["es-MX", "es"],
    ["fr-FR", "es"],
    ["", "es"],
    [undefined, "es"],
  ])("browser language %j gives %s", (navegador, idioma) => {
    expect(elegirIdioma(navegador)).toBe(idioma);
  });

  it("falls back to Spanish, fills placeholders unescaped, picks plurals and marks the root element", async () => {
    // a text that only the Spanish catalogue has
    (es as Record<string, unknown>).solo = { es: "Sólo en español" };
    await iniciarTraducciones("en");
    expect(document.documentElement.lang).toBe("en");
    expect(traduccion.t("errorGeneral.titulo")).toBe("Something went wrong");
    expect(traduccion.t("solo.es")).toBe("Sólo en español");
    expect(traduccion.existe("solo.es")).toBe(true);
    expect(traduccion.t("descargas.hecha", { nombre: "a<b>&c.pdf" })).toBe("Downloaded: a<b>&c.pdf");
    expect(traduccion.t("panel.listos", { count: 1 })).toBe("You have 1 product ready to open.");
    expect(traduccion.t("panel.listos", { count: 3 })).toBe("You have 3 products ready to open.");

    await traduccion.cambiarIdioma("es");
    expect(document.documentElement.lang).toBe("es");
    expect(traduccion.t("escaparate.masSoluciones", { count: 34 })).toBe("+34 soluciones más");
  });

  it.each([
    ["a plural for 0", "panel.listos", { count: 0 }, "Tienes 0 productos listos para abrir."],
    ["a plural for 1", "escaparate.masSoluciones", { count: 1 }, "+1 solución más"],
    ["a placeholder without a value", "producto.abriendo", {}, "Abriendo …"],
    ["a placeholder given as a number", "actualizacion.lista", { version: 44 }, "Reiniciar para actualizar a 44"],
    ["a key that no catalogue has", "nada.de.esto", undefined, "nada.de.esto"],
    ["a group instead of a text", "panel.saludo", undefined, "panel.saludo"],
    ["an inherited property name", "nav.constructor", undefined, "nav.constructor"],
  ])("%s", async (_caso, clave, valores, esperado) => {
    await iniciarTraducciones("es");
    expect(traduccion.t(clave, valores)).toBe(esperado);
  });

  it("tells which keys have a text", async () => {
    await iniciarTraducciones("es");
    expect(traduccion.existe("login.errores.red")).toBe(true);
    expect(traduccion.existe("login.errores")).toBe(false);
    expect(traduccion.existe("login.errores.toString")).toBe(false);
  });

  it("draws a screen again in the new language", async () => {
    await iniciarTraducciones("es");
    const Titulo = () => createElement("h1", null, useTraduccion().t("errorGeneral.titulo"));
    render(createElement(Titulo));
    expect(screen.getByRole("heading").textContent).toBe("Algo ha fallado");
    await act(() => traduccion.cambiarIdioma("en"));
    expect(screen.getByRole("heading").textContent).toBe("Something went wrong");
  });
});
