import { useCallback, useEffect, useRef } from "react";
import { useNavegar } from "../marco/enrutador";
import { comandos, type Enlace } from "../shell/comandos";
import { useEvento } from "../shell/useEvento";
import { irAlProducto } from "./irAlProducto";
import { useProductos } from "./productos";
import { useSesion } from "./sesion";

export type { Enlace };

function comoEnlace(valor: unknown): Enlace | null {
  if (typeof valor !== "object" || valor === null) return null;
  const { clave, ruta } = valor as Record<string, unknown>;
  if (typeof clave !== "string" || clave === "") return null;
  return { clave, ruta: typeof ruta === "string" ? ruta : null };
}

// Deep links: the latest one waits until the person is signed in and the product list holds products;
// then it opens when its key is in the list and is dropped otherwise. The links that arrive in one burst
// (a launch with many) are acted on once, a turn later, with the last of them.
export function useEnlaces() {
  const navegar = useNavegar();
  const pendiente = useRef<Enlace | null>(null);
  const turno = useRef<ReturnType<typeof setTimeout> | null>(null);
  const trasCierreForzado = useRef(false);
  const pedidoAlMontar = useRef(false);
  const estado = useSesion((s) => s.estado);
  const lista = useProductos((s) => s.lista);

  // Whether the native side still keeps a copy of the pending link: an event leaves it there.
  const copiaNativa = useRef(false);

  const intentar = useCallback(
    function intentar() {
      const enlace = pendiente.current;
      if (!enlace || useSesion.getState().estado !== "dentro") return;
      const productos = useProductos.getState().lista;
      if (productos.length === 0) return;
      pendiente.current = null;
      if (productos.some((p) => p.clave === enlace.clave)) irAlProducto(enlace.clave, navegar, enlace.ruta);
      if (!copiaNativa.current) return;
      // Taken from the native side too, so that the page, loaded again, does not find it and apply its path
      // once more; a newer link found there is acted on.
      copiaNativa.current = false;
      comandos.enlace_pendiente().then(
        (v) => {
          const otro = comoEnlace(v);
          if (!otro || (otro.clave === enlace.clave && otro.ruta === enlace.ruta)) return;
          pendiente.current = otro;
          intentar();
        },
        () => {},
      );
    },
    [navegar],
  );

  // The pending link the native side answers is acted on at once; the events of a burst a turn later.
  const recibir = useCallback(
    (valor: unknown, enRafaga = false) => {
      const enlace = comoEnlace(valor);
      if (!enlace) return;
      pendiente.current = enlace;
      copiaNativa.current = enRafaga;
      if (!enRafaga) return intentar();
      if (turno.current !== null) return;
      turno.current = setTimeout(() => {
        turno.current = null;
        intentar();
      }, 0);
    },
    [intentar],
  );

  useEffect(
    () => () => {
      if (turno.current !== null) clearTimeout(turno.current);
      turno.current = null;
    },
    [],
  );

  const pedirPendiente = useCallback(() => {
    comandos.enlace_pendiente().then(
      (v) => recibir(v),
      () => {},
    );
  }, [recibir]);

  useEvento("abrir-producto", (v) => recibir(v, true));
  useEvento("sesion-caducada", () => {
    trasCierreForzado.current = true;
  });

  useEffect(() => {
    if (pedidoAlMontar.current) return;
    pedidoAlMontar.current = true;
    pedirPendiente();
  }, [pedirPendiente]);

  useEffect(() => {
    if (estado === "dentro" && trasCierreForzado.current) {
      trasCierreForzado.current = false;
      pedirPendiente();
    }
    intentar();
  }, [estado, lista, intentar, pedirPendiente]);
}
