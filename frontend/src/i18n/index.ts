import { useSyncExternalStore } from "react";

export type Idioma = "es" | "en";

// Values for a text's placeholders ("{{nombre}}"); `count` also chooses the plural form.
export type Valores = Record<string, unknown> & { count?: number };
export type Traducir = (clave: string, valores?: Valores) => string;

// The page's language from the browser's: Spanish or English, Spanish for anything else.
export function elegirIdioma(navegador: string | null | undefined): Idioma {
  const prefijo = (navegador || "es").slice(0, 2).toLowerCase();
  return prefijo === "en" ? "en" : "es";
}

type Textos = { [clave: string]: string | Textos };

// Each language's texts are a piece of their own, fetched when the language is first used: a Spanish page
// fetches only the Spanish texts, an English one the English texts and Spanish as their fallback.
const CATALOGOS: Record<Idioma, () => Promise<Textos>> = {
  es: () => import("./es").then((m) => m.es),
  en: () => import("./en").then((m) => m.en),
};
const RESERVA: Idioma = "es";

const cargados: Partial<Record<Idioma, Textos>> = {};
const enCamino: Partial<Record<Idioma, Promise<void>>> = {};
let actual: Idioma = RESERVA;
const avisos = new Set<() => void>();

// Fetches a language's texts, and Spanish with them; a second call waits for the same fetch. A failed fetch
// leaves the language without texts (the keys show) and is tried again by the next call.
function cargar(idioma: Idioma): Promise<void> {
  const propio = (enCamino[idioma] ??= CATALOGOS[idioma]().then(
    (textos) => {
      cargados[idioma] = textos;
    },
    () => {
      delete enCamino[idioma];
    },
  ));
  if (idioma === RESERVA) return propio;
  return Promise.all([propio, cargar(RESERVA)]).then(() => {});
}

// The text at a dotted path, if there is one.
function buscar(textos: Textos | undefined, clave: string): string | undefined {
  let nodo: string | Textos | undefined = textos;
  for (const parte of clave.split(".")) {
    if (nodo === undefined || typeof nodo === "string") return undefined;
    nodo = Object.hasOwn(nodo, parte) ? nodo[parte] : undefined;
  }
  return typeof nodo === "string" ? nodo : undefined;
}

const reglas: Partial<Record<Idioma, Intl.PluralRules>> = {};
// The text of a key in a language, then in Spanish; with a number `count`, the language's plural form
// ("_one", "_other") first.
function texto(idioma: Idioma, clave: string, count: unknown): string | undefined {
  const candidatas = [clave];
  if (typeof count === "number") {
    const forma = (reglas[idioma] ??= new Intl.PluralRules(idioma)).select(count);
    candidatas.unshift(`${clave}_${forma}`, `${clave}_other`);
  }
  for (const textos of [cargados[idioma], cargados[RESERVA]])
    for (const c of candidatas) {
      const hallado = buscar(textos, c);
      if (hallado !== undefined) return hallado;
    }
  return undefined;
}

// Placeholders are filled as they are, without HTML escaping (React escapes what it draws); one without
// a value is left empty.
function rellenar(plantilla: string, valores: Valores | undefined): string {
  if (!valores) return plantilla;
  return plantilla.replace(/\{\{\s*([\w.]+)\s*\}\}/g, (_, nombre: string) => {
    const valor = valores[nombre];
    return valor === undefined || valor === null ? "" : String(valor);
  });
}

const fijas: Partial<Record<Idioma, Traducir>> = {};
// The translator of one language; the key itself stands for a text that neither it nor Spanish has.
function traductorDe(idioma: Idioma): Traducir {
  return (fijas[idioma] ??= (clave, valores) => rellenar(texto(idioma, clave, valores?.count) ?? clave, valores));
}

function marcarIdioma(idioma: Idioma) {
  document.documentElement.setAttribute("lang", idioma.slice(0, 2));
}

// The page's translation catalogue: texts in the current language, falling back to Spanish.
export const traduccion = {
  get idioma(): Idioma {
    return actual;
  },
  t: ((clave, valores) => traductorDe(actual)(clave, valores)) as Traducir,
  // Whether either the current language or Spanish has a text for the key.
  existe: (clave: string) => texto(actual, clave, undefined) !== undefined,
  // A translator bound to a language, whatever the page's current one (its texts must have been loaded).
  fija: traductorDe,
  cargar,
  // Loads the language's texts, then makes it the page's: the root element's language and every screen
  // that reads texts follow.
  async cambiarIdioma(idioma: Idioma) {
    await cargar(idioma);
    actual = idioma;
    marcarIdioma(idioma);
    for (const aviso of avisos) aviso();
  },
};

const suscribir = (aviso: () => void) => {
  avisos.add(aviso);
  return () => void avisos.delete(aviso);
};
const leerIdioma = () => actual;

// For a screen: the translator of the current language and the language; the screen is drawn again when
// the language changes.
export function useTraduccion(): { t: Traducir; idioma: Idioma } {
  const idioma = useSyncExternalStore(suscribir, leerIdioma);
  return { t: traductorDe(idioma), idioma };
}

let avisarListas = () => {};
// Resolves once the first catalogue is set up: code that runs at load and may show or send a text waits for it.
export const traduccionesListas = new Promise<void>((listo) => {
  avisarListas = listo;
});

// Sets up the catalogue in the chosen language; resolves when its texts are loaded.
export async function iniciarTraducciones(idioma: Idioma = elegirIdioma(navigator.language)) {
  await traduccion.cambiarIdioma(idioma);
  avisarListas();
  return traduccion;
}
