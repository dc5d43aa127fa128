import { Enrutador } from "../marco/enrutador";
import { Marco } from "../espacio/Marco";
import { iniciarTiendas } from "../estado";
import { useSesion } from "../estado/sesion";
import { traduccionesListas } from "../i18n";
import { cargarActualizacion } from "../piezas";

// The window opens the entry document by its file name; the routes of the screens start at "/".
if (window.location.pathname === "/index.html") {
  window.history.replaceState(window.history.state, "", "/" + window.location.search + window.location.hash);
}

// The stores start with the texts they send (this piece may arrive before them).
void traduccionesListas.then(() => {
  iniciarTiendas();
  void useSesion.getState().recuperar();
});
void cargarActualizacion().then((m) => m.vigilarActualizaciones());

// The main window's root: the router on the browser history.
export default function RaizApp() {
  return (
    <Enrutador>
      <Marco />
    </Enrutador>
  );
}
