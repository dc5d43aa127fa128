import { useNavegar } from "../marco/enrutador";
import { useEvento } from "../shell/useEvento";
import { useSesion } from "./sesion";

// After the account was deleted or a forced sign-out, the page learns the session again and goes home.
export function useEventosDeCuenta() {
  const navegar = useNavegar();
  const alCerrarse = () => {
    void useSesion.getState().recuperar();
    navegar("/");
  };
  useEvento("cuenta-eliminada", alCerrarse);
  useEvento("sesion-caducada", alCerrarse);
}
