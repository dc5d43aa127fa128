import { describe, expect, it } from "vitest";
import { elegirIdioma, i18next, iniciarTraducciones } from "../../src/i18n";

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
    await iniciarTraducciones("en");
    expect(document.documentElement.lang).toBe("en");
    expect(i18next.t("errorGeneral.titulo")).toBe("Something went wrong");
    i18next.addResource("es", "common", "solo.es", "Sólo en español");
    expect(i18next.t("solo.es")).toBe("Sólo en español");
    expect(i18next.t("descargas.hecha", { nombre: "a<b>&c.pdf" })).toBe("Downloaded: a<b>&c.pdf");
    expect(i18next.t("panel.listos", { count: 1 })).toBe("You have 1 product ready to open.");
    expect(i18next.t("panel.listos", { count: 3 })).toBe("You have 3 products ready to open.");

    await i18next.changeLanguage("es");
    expect(document.documentElement.lang).toBe("es");
    expect(i18next.t("escaparate.masSoluciones", { count: 34 })).toBe("+34 soluciones más");
  });
});
