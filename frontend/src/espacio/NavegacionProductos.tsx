import { ChevronLeft, ChevronRight, House } from "lucide-react";
import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useTraduccion } from "../i18n";
import { pantallaDe, rutaDeLaPagina, useDeLaUbicacion, useNavegar } from "../marco/enrutador";
import { irAlProducto } from "../estado/irAlProducto";
import { useProductos } from "../estado/productos";
import { entradaDe, tile } from "../estado/servicios";
import { modoDeNavegacion, type ModoDeNavegacion } from "./reglas";

function Boton({
  modo,
  actual,
  etiqueta,
  icono,
  alPulsar,
}: {
  modo: ModoDeNavegacion;
  actual: boolean;
  etiqueta: string;
  icono: ReactNode;
  alPulsar: () => void;
}) {
  const forma = modo === "iconos" ? "size-8 justify-center" : "h-8 gap-1.5 px-2.5";
  // A switch by key or link redraws the two buttons once: colours ease only under the pointer, and the current
  // one keeps the others' weight, so the row keeps its widths.
  return (
    <button
      type="button"
      aria-current={actual ? "page" : undefined}
      aria-label={modo === "iconos" ? etiqueta : undefined}
      title={etiqueta}
      onClick={alPulsar}
      className={`flex shrink-0 items-center rounded-md text-sm hover:transition-colors ${forma} ${
        actual ? "bg-active text-fg" : "text-muted hover:bg-hover hover:text-fg"
      }`}
    >
      {icono}
      {modo === "texto" && <span className="max-w-[14rem] truncate">{etiqueta}</span>}
    </button>
  );
}

// Room kept between the current button and a cut edge: the width of the edge's fade.
const FUNDIDO = 28;
// The least a chevron scrolls: an icon button and the gap after it.
const PASO_MINIMO = 34;

// A cut edge of the scrolling area, laid exactly over it: a fade and a chevron that scrolls the row by about
// a page. The chevron keeps the focus where it was: Tab brings each button clear of the fades without it.
function Corte({ lado, etiqueta, alPulsar }: { lado: "antes" | "despues"; etiqueta: string; alPulsar: () => void }) {
  const antes = lado === "antes";
  return (
    <div
      data-corte={lado}
      className={`pointer-events-none absolute -inset-y-1 flex w-7 items-center from-surface from-45% to-transparent ${
        antes ? "-left-1 justify-start bg-linear-to-r" : "-right-1 justify-end bg-linear-to-l"
      }`}
    >
      <button
        type="button"
        tabIndex={-1}
        aria-label={etiqueta}
        title={etiqueta}
        onMouseDown={(e) => e.preventDefault()}
        onClick={alPulsar}
        className="pointer-events-auto flex h-8 w-5 items-center justify-center rounded-md text-muted hover:bg-hover hover:text-fg"
      >
        {antes ? (
          <ChevronLeft size={14} strokeWidth={2.5} aria-hidden="true" />
        ) : (
          <ChevronRight size={14} strokeWidth={2.5} aria-hidden="true" />
        )}
      </button>
    </div>
  );
}

// Home and one button per product; folds to icons when the labels do not fit the free width.
export function NavegacionProductos() {
  const { t } = useTraduccion();
  const lista = useProductos((s) => s.lista);
  const pantalla = pantallaDe(useDeLaUbicacion(rutaDeLaPagina));
  const abierta = pantalla?.nombre === "producto" ? pantalla.clave : null;
  const navegar = useNavegar();
  const area = useRef<HTMLElement>(null);
  const fila = useRef<HTMLDivElement>(null);
  const natural = useRef(0);
  const medidaPara = useRef<string | null>(null);
  const inicio = t("nav.home");
  // The names and the home label: the row is measured again, in "texto" mode, whenever they change.
  const firma = JSON.stringify([inicio, ...lista.map((p) => p.nombre)]);
  const [plegado, fijarPlegado] = useState<{ firma: string; modo: ModoDeNavegacion } | null>(null);
  const modo = plegado?.firma === firma ? plegado.modo : "texto";

  // The cut edges of a row wider than its room, each drawn with a fade.
  const [cortes, fijarCortes] = useState({ antes: false, despues: false });
  const verCortes = useCallback(() => {
    const el = area.current;
    if (!el) return;
    const antes = el.scrollLeft > 1;
    const despues = el.scrollLeft + el.clientWidth < el.scrollWidth - 1;
    fijarCortes((c) => (c.antes === antes && c.despues === despues ? c : { antes, despues }));
  }, []);

  // Scrolls a button into the room, clear of the fades: the current page's, and the one the keyboard reaches.
  const despejar = useCallback((boton: Element | null | undefined) => {
    const el = area.current;
    if (!el || !(boton instanceof HTMLElement) || !fila.current?.contains(boton)) return;
    const izquierda = boton.offsetLeft;
    const derecha = izquierda + boton.offsetWidth;
    if (izquierda < el.scrollLeft + FUNDIDO) el.scrollLeft = izquierda - FUNDIDO;
    else if (derecha > el.scrollLeft + el.clientWidth - FUNDIDO) el.scrollLeft = derecha - el.clientWidth + FUNDIDO;
  }, []);
  const mostrarActual = useCallback(() => despejar(fila.current?.querySelector("[aria-current=page]")), [despejar]);

  // A chevron's press: the room less the two fades, so the button cut at one edge comes out at the other.
  const desplazar = useCallback((sentido: 1 | -1) => {
    const el = area.current;
    if (!el) return;
    const quieto = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
    const paso = Math.max(el.clientWidth - 2 * FUNDIDO, PASO_MINIMO);
    el.scrollBy({ left: sentido * paso, behavior: quieto ? "auto" : "smooth" });
  }, []);

  const comparar = useCallback(() => {
    const el = area.current;
    const medida = medidaPara.current;
    if (!el || medida === null) return;
    const modo = modoDeNavegacion(natural.current, el.clientWidth);
    fijarPlegado((p) => (p?.firma === medida && p.modo === modo ? p : { firma: medida, modo }));
  }, []);

  useLayoutEffect(() => {
    if (medidaPara.current === firma) return;
    medidaPara.current = firma;
    natural.current = fila.current?.getBoundingClientRect().width ?? 0;
    comparar();
  }, [firma, comparar]);

  useLayoutEffect(() => {
    const el = area.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observador = new ResizeObserver(() => {
      comparar();
      mostrarActual();
      verCortes();
    });
    observador.observe(el);
    if (fila.current) observador.observe(fila.current);
    return () => observador.disconnect();
  }, [comparar, mostrarActual, verCortes]);

  useLayoutEffect(() => {
    mostrarActual();
    verCortes();
  }, [abierta, pantalla?.nombre, modo, firma, mostrarActual, verCortes]);

  return (
    <div className="relative flex min-w-10 flex-1 md:min-w-[4.25rem] lg:min-w-48">
      <nav
        ref={area}
        aria-label={t("nav.products")}
        onScroll={verCortes}
        // Only for the keyboard: a press would move its button under the pointer.
        onFocus={(e) => e.target.matches(":focus-visible") && despejar(e.target)}
        className="-m-1 min-w-0 flex-1 overflow-x-auto [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
      >
        {/* The scrolling area clips what passes its edges: it reaches past the row by the focus ring's width
            (outline and offset), and the row gives that room back inside it. */}
        <div ref={fila} className="relative flex w-max items-center gap-0.5 p-1">
          <Boton
            modo={modo}
            actual={pantalla?.nombre === "inicio"}
            etiqueta={inicio}
            icono={<House size={15} aria-hidden="true" className="shrink-0" />}
            alPulsar={() => navegar("/")}
          />
          {lista.map((p) => {
            const { icono: Icono, tono } = entradaDe(p);
            return (
              <Boton
                key={p.clave}
                modo={modo}
                actual={abierta === p.clave}
                etiqueta={p.nombre}
                icono={<Icono size={15} aria-hidden="true" className="shrink-0" style={{ color: tile(tono).texto }} />}
                alPulsar={() => irAlProducto(p.clave, navegar)}
              />
            );
          })}
        </div>
      </nav>
      {cortes.antes && <Corte lado="antes" etiqueta={t("nav.scrollLeft")} alPulsar={() => desplazar(-1)} />}
      {cortes.despues && <Corte lado="despues" etiqueta={t("nav.scrollRight")} alPulsar={() => desplazar(1)} />}
    </div>
  );
}
