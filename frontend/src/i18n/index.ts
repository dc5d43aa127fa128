import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { en } from "./en";
import { es } from "./es";

export type Idioma = "es" | "en";

// The page's language from the browser's: Spanish or English, Spanish for anything else.
export function elegirIdioma(navegador: string | null | undefined): Idioma {
  const prefijo = (navegador || "es").slice(0, 2).toLowerCase();
  return prefijo === "en" ? "en" : "es";
}

function marcarIdioma(idioma: string) {
  document.documentElement.setAttribute("lang", idioma.slice(0, 2));
}

// Sets up the catalogue in the chosen language; resolves when it is ready.
export async function iniciarTraducciones(idioma: Idioma = elegirIdioma(navigator.language)) {
  i18next.on("languageChanged", marcarIdioma);
  await i18next.use(initReactI18next).init({
    resources: { es: { common: es }, en: { common: en } },
    lng: idioma,
    fallbackLng: "es",
    supportedLngs: ["es", "en"],
    ns: ["common"],
    defaultNS: "common",
    interpolation: { escapeValue: false },
    returnNull: false,
  });
  marcarIdioma(i18next.language);
  return i18next;
}

export { i18next };
