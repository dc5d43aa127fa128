import i18next, { type BackendModule } from "i18next";
import { initReactI18next } from "react-i18next";

export type Idioma = "es" | "en";

// The page's language from the browser's: Spanish or English, Spanish for anything else.
export function elegirIdioma(navegador: string | null | undefined): Idioma {
  const prefijo = (navegador || "es").slice(0, 2).toLowerCase();
  return prefijo === "en" ? "en" : "es";
}

function marcarIdioma(idioma: string) {
  document.documentElement.setAttribute("lang", idioma.slice(0, 2));
}

// Each language's texts are a piece of their own, fetched when the language is first used: a Spanish page
// fetches only the Spanish texts, an English one the English texts and Spanish as their fallback.
const CATALOGOS: Record<Idioma, () => Promise<object>> = {
  es: () => import("./es").then((m) => m.es),
  en: () => import("./en").then((m) => m.en),
};

const piezas: BackendModule = {
  type: "backend",
  init() {},
  read(idioma, _espacio, listo) {
    const cargar = CATALOGOS[idioma as Idioma];
    if (!cargar) return listo(null, {});
    cargar().then(
      (textos) => listo(null, textos as Record<string, unknown>),
      (e: unknown) => listo(String(e), false),
    );
  },
};

let avisarListas = () => {};
// Resolves once the first catalogue is set up: code that runs at load and may show or send a text waits for it.
export const traduccionesListas = new Promise<void>((listo) => {
  avisarListas = listo;
});

// Sets up the catalogue in the chosen language; resolves when its texts are loaded.
export async function iniciarTraducciones(idioma: Idioma = elegirIdioma(navigator.language)) {
  i18next.on("languageChanged", marcarIdioma);
  await i18next
    .use(piezas)
    .use(initReactI18next)
    .init({
      lng: idioma,
      fallbackLng: "es",
      supportedLngs: ["es", "en"],
      ns: ["common"],
      defaultNS: "common",
      interpolation: { escapeValue: false },
      returnNull: false,
    });
  marcarIdioma(i18next.language);
  avisarListas();
  return i18next;
}

export { i18next };
