import { createRoot } from "react-dom/client";
import { useAjustes } from "./ajustes/useAjustes";
import { iniciarTraducciones } from "./i18n";
import { adelantarPiezas, Arranque, esCalculadora } from "./app/Arranque";
import "./estilos.css";

async function arrancar() {
  const calculadora = esCalculadora(window.location.search);
  const piezas = adelantarPiezas(calculadora);
  // The text face, fetched now rather than when the first text is laid out.
  const fuente = document.fonts?.load('1em "Inter Variable"').catch(() => {});
  await Promise.all([iniciarTraducciones(), piezas, fuente]);
  document.documentElement.classList.add("desktop");
  void useAjustes.getState().cargar();
  createRoot(document.getElementById("root")!).render(<Arranque calculadora={calculadora} />);
}

void arrancar();
