import { PackageX } from "lucide-react";
import { Suspense, useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { useTraduccion } from "../i18n";
import { pantallaDe, useHistoria, useUbicacion, type Historia } from "../marco/enrutador";
import { hayCapaAbierta, useInterfaz } from "../estado/interfaz";
import { useProductos } from "../estado/productos";
import { useRed } from "../estado/red";
import { useSesion } from "../estado/sesion";
import { piezaAnimada } from "../animacion/piezaAnimada";
import { useZoomDeVista } from "../espacio/zoomDeVista";
import { comandos, type Producto } from "../shell/comandos";
import { useEvento } from "../shell/useEvento";
import { CLAVE_ELIMINAR_CUENTA } from "./abrirEliminarCuenta";
import { abrirVista, rutaDe, tomarAdelantada, verAdelantada, type Adelantada } from "./apertura";
import { anotarFin, estaDetenido, estadoDeCarga, FIN_DE_PROCESO, olvidarDetenido } from "./estadoDeCarga";
import { RETRASO_DE_LA_CAPA } from "./retraso.mjs";
import { medirZona, siguienteSecuencia } from "./zona";

// The loading screen animates, so it comes as a piece of its own; the placeholder and its calls to the native
// side come with the frame, and a product is opened in the press's own event whether the piece is here or not.
const CapaDeCarga = piezaAnimada(() => import("./CapaDeCarga").then((m) => m.CapaDeCarga));

// Fetches the loading screen ahead, so that it is drawn with the placeholder.
export const traerCapaDeCarga = () => CapaDeCarga.traer();

// A path is applied by the link that brought it, once: taken by an open call, it leaves the entry `clave` of
// the history, which a reload of the page or a way back to the entry would read again. Written after the
// move being heard, if the page is still there.
function olvidarRuta(historia: Historia, clave: string) {
  queueMicrotask(() => {
    const u = historia.actual();
    if (u.key !== clave || rutaDe(u.search) === null) return;
    const consulta = new URLSearchParams(u.search);
    consulta.delete("ruta");
    const resto = consulta.toString();
    historia.reemplazar(u.pathname + (resto ? "?" + resto : "") + u.hash);
  });
}
const textoDe = (el: Element) => JSON.stringify(medirZona(el));

// The product's placeholder: its view is opened over it, moved with it, hidden while an overlay covers
// it and when it goes away; the loading screen covers it until the view is showing. It stays drawn from one
// product to the next: only the key changes.
function ProductoAbierto({ producto }: { producto: Producto }) {
  const { clave } = producto;
  const hueco = useRef<HTMLDivElement>(null);
  const historia = useHistoria();
  const ubicacion = useUbicacion();
  const capa = useInterfaz(hayCapaAbierta);
  const enLinea = useRed((s) => s.enLinea);
  const [listo, fijarListo] = useState(false);
  const [segundos, fijarSegundos] = useState(0);
  // The view was left unloaded after its page's process kept ending: the failure, with its retry.
  const [detenido, fijarDetenido] = useState(() => estaDetenido(clave));
  // The loading screen's entrance delay in seconds, or null while it is not drawn. Drawn at once when the
  // screen is first drawn; after a switch to another key only once its own delay has passed with the view
  // still not showing: a switch to a live view, answered at once, then draws nothing and starts no motion.
  const [entrada, fijarEntrada] = useState<number | null>(RETRASO_DE_LA_CAPA);
  // Another key: waiting again, from 0 s.
  const [claveDibujada, fijarClaveDibujada] = useState(clave);
  if (claveDibujada !== clave) {
    fijarClaveDibujada(clave);
    fijarListo(false);
    fijarSegundos(0);
    fijarDetenido(estaDetenido(clave));
    fijarEntrada(null);
  }
  const vivo = useRef(true);
  // The key of the last open call: an answer for another key changes nothing, and a new key hides the
  // view left before it opens its own.
  const abierta = useRef<string | null>(null);
  // The in-product path of the route, kept until an open call takes it. Every new route brings its
  // own, so a link into a product while another one is open keeps its path.
  const ruta = useRef<string | null>(rutaDe(ubicacion.search));
  // The route whose open call went out as the page moved to it: its path is taken already.
  const adelantada = useRef<string | null>(null);
  // The overlay state the last open or hide call answered to; null until the first one.
  const antes = useRef<boolean | null>(null);
  // The rectangle of the open sent as the page moved here, if it was: where the view is until it is placed.
  const zonaDeLaPulsacion = useRef(verAdelantada(clave, ubicacion.key)?.zona ?? null);

  useEffect(() => {
    vivo.current = true;
    return () => {
      vivo.current = false;
    };
  }, []);

  useEffect(() => {
    const tomada = adelantada.current === ubicacion.key;
    adelantada.current = null;
    if (!tomada) ruta.current = rutaDe(ubicacion.search);
  }, [ubicacion.key, ubicacion.search]);

  useEvento<unknown>("producto-listo", (k) => {
    if (typeof k !== "string") return;
    olvidarDetenido(k);
    if (k !== clave) return;
    fijarListo(true);
    fijarDetenido(false);
  });
  useEvento<unknown>(FIN_DE_PROCESO, (carga) => {
    if (anotarFin(carga) !== clave) return;
    fijarDetenido(true);
    fijarListo(false);
  });

  // Hides the view left before (another key) and opens `k`'s over the placeholder, with the kept path; the
  // open sent as the page moved here stands for it.
  const abrir = (el: Element, k: string, previa: Adelantada | null = null) => {
    const otra = abierta.current !== null && abierta.current !== k;
    if (otra) comandos.ocultar_producto(siguienteSecuencia()).catch(() => {});
    abierta.current = k;
    const tomada = ruta.current;
    ruta.current = null;
    const respuesta =
      previa && !otra && tomada === previa.ruta ? previa.respuesta : abrirVista(k, medirZona(el), tomada);
    respuesta.then(
      (yaMostrada) => {
        if (yaMostrada !== true || !vivo.current || abierta.current !== k) return;
        olvidarDetenido(k);
        fijarListo(true);
        fijarDetenido(false);
      },
      () => {},
    );
    return tomada !== null;
  };

  // A move to another product's route switches the views at once, before the page is drawn for it: the
  // placeholder stays where it is, and the drawing comes after. The effect below finds the key open.
  const alMoverse = useEffectEvent(() => {
    const el = hueco.current;
    const u = historia.actual();
    const destino = pantallaDe(u.pathname);
    if (!el || destino?.nombre !== "producto" || abierta.current === null || destino.clave === abierta.current) return;
    if (antes.current !== false || hayCapaAbierta(useInterfaz.getState())) return;
    const k = destino.clave;
    if (k !== CLAVE_ELIMINAR_CUENTA && !useProductos.getState().lista.some((p) => p.clave === k)) return;
    adelantada.current = u.key;
    ruta.current = rutaDe(u.search);
    if (abrir(el, k)) olvidarRuta(historia, u.key);
  });
  useEffect(() => historia.suscribir(alMoverse), [historia]);

  // Placement: at most one measurement per frame, sent only when the rectangle changed; hidden when
  // the placeholder goes away.
  useEffect(() => {
    const el = hueco.current;
    if (!el) return;
    let ultima = zonaDeLaPulsacion.current ? JSON.stringify(zonaDeLaPulsacion.current) : textoDe(el);
    let marco: number | null = null;
    const pedir = () => {
      if (marco !== null) return;
      marco = requestAnimationFrame(() => {
        marco = null;
        const zona = medirZona(el);
        const texto = JSON.stringify(zona);
        if (texto === ultima) return;
        ultima = texto;
        comandos.mover_producto(zona).catch(() => {});
      });
    };
    const observador = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(pedir);
    observador?.observe(el);
    window.addEventListener("resize", pedir);
    const finZoom = useZoomDeVista.subscribe(pedir);
    if (ultima !== textoDe(el)) pedir();
    return () => {
      if (marco !== null) cancelAnimationFrame(marco);
      observador?.disconnect();
      window.removeEventListener("resize", pedir);
      finZoom();
      // Drawn again (a development remount), the screen opens the view again.
      antes.current = null;
      comandos.ocultar_producto(siguienteSecuencia()).catch(() => {});
    };
  }, []);

  // Opened when first drawn (or taken over from the move that opened it), whenever the last
  // overlay closes, and for a new route that brings an in-product path; hidden when an overlay opens. A new
  // route without a path changes nothing.
  useEffect(() => {
    const el = hueco.current;
    if (!el) return;
    const previa = tomarAdelantada(clave, ubicacion.key);
    const previo = antes.current;
    antes.current = capa;
    const cambioDeCapa = previo === null || previo !== capa;
    if (capa) {
      if (cambioDeCapa) comandos.ocultar_producto(siguienteSecuencia()).catch(() => {});
      return;
    }
    const otraClave = abierta.current !== null && abierta.current !== clave;
    if (!cambioDeCapa && !otraClave && ruta.current === null) return;
    if (abrir(el, clave, previa)) olvidarRuta(historia, ubicacion.key);
  }, [clave, capa, ubicacion.key, historia]);

  useEffect(() => {
    if (listo) return;
    const reloj = setInterval(() => fijarSegundos((s) => s + 1), 1000);
    return () => clearInterval(reloj);
  }, [listo]);

  useEffect(() => {
    if (listo || entrada !== null) return;
    const espera = setTimeout(() => fijarEntrada(0), RETRASO_DE_LA_CAPA * 1000);
    return () => clearTimeout(espera);
  }, [listo, entrada, clave]);

  // Back online while waiting: the view is loaded again.
  const enLineaAntes = useRef(enLinea);
  useEffect(() => {
    if (enLinea && !enLineaAntes.current && !listo) comandos.recargar_producto().catch(() => {});
    enLineaAntes.current = enLinea;
  }, [enLinea, listo]);

  // From the failure, waiting again from 0 s while the view loads its page.
  const reintentar = () => {
    if (detenido) {
      olvidarDetenido(clave);
      fijarDetenido(false);
      fijarSegundos(0);
    }
    comandos.recargar_producto().catch(() => {});
  };

  return (
    <div ref={hueco} data-zona-producto="" className="relative h-full w-full">
      {!listo && (entrada !== null || detenido) && (
        <Suspense fallback={null}>
          <CapaDeCarga
            producto={producto}
            retraso={entrada ?? RETRASO_DE_LA_CAPA}
            estado={estadoDeCarga(enLinea, segundos, detenido)}
            reintentar={reintentar}
          />
        </Suspense>
      )}
    </div>
  );
}

// The screen of "/p/:clave": the product's area, or a notice when the key has no product.
export function VistaProducto({ clave }: { clave: string }) {
  const { t } = useTraduccion();
  const lista = useProductos((s) => s.lista);
  const cargando = useProductos((s) => s.cargando);
  const arrancando = useSesion((s) => s.estado === "arrancando");
  const nombreDeCuenta = t("ajustes.cuenta.titulo");
  const producto = useMemo<Producto | null>(() => {
    if (clave === CLAVE_ELIMINAR_CUENTA) {
      return { clave, nombre: nombreDeCuenta, url: "", icono: null, servicio: null };
    }
    return lista.find((p) => p.clave === clave) ?? null;
  }, [clave, lista, nombreDeCuenta]);

  if (producto) return <ProductoAbierto producto={producto} />;
  return (
    <div className="flex h-full items-center justify-center p-6">
      <div className="flex max-w-sm flex-col items-center gap-3 text-center">
        <div className="flex size-10 items-center justify-center rounded-lg border border-line bg-card text-muted">
          <PackageX size={18} aria-hidden="true" />
        </div>
        <p className="text-muted">{cargando || arrancando ? t("login.cargando") : t("producto.noDisponible")}</p>
      </div>
    </div>
  );
}
