import { createRoot } from "react-dom/client";
import { useAjustes } from "./ajustes/useAjustes";
import { iniciarTraducciones } from "./i18n";
import { adelantarPiezas, Arranque, esCalculadora } from "./marco/Arranque";
import "./estilos.css";

async function arrancar() {
  const calculadora = esCalculadora(window.location.search);
  adelantarPiezas(calculadora);
  await iniciarTraducciones();
  document.documentElement.classList.add("desktop");
  void useAjustes.getState().cargar();
  createRoot(document.getElementById("root")!).render(<Arranque calculadora={calculadora} />);
}

void arrancar();
