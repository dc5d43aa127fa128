import { Enrutador } from "../marco/enrutador";
import { Marco } from "../espacio/Marco";
import { iniciarTiendas } from "../estado";
import { useSesion } from "../estado/sesion";
import { traduccionesListas } from "../i18n";
import { ActualizacionBoton, cargarActualizacion, PanelPortapapeles } from "../espacio/piezas";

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

// The pieces that the frame draws in its first frame (the top bar's update button, the clipboard rail):
// fetched ahead, they appear with the rest of the first screen.
export function piezasDelPrimerDibujo(): Promise<unknown> {
  return Promise.allSettled([ActualizacionBoton.traer(), PanelPortapapeles.traer()]);
}

// The main window's root: the router on the browser history.
export default function RaizApp() {
  return (
    <Enrutador>
      <Marco />
    </Enrutador>
  );
}
