import { Calculator, Clipboard, FileText, House, LogOut, Search, Settings, type LucideIcon } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTraduccion } from "../i18n";
import { useNavegar } from "../marco/enrutador";
import { useInterfaz } from "../estado/interfaz";
import { irAlProducto } from "../estado/irAlProducto";
import { useProductos } from "../estado/productos";
import { entradaDe } from "../estado/servicios";
import { useSesion } from "../estado/sesion";
import { filtrar } from "./reglas";
import { salirAlInicio } from "./salir";

interface Elemento {
  id: string;
  texto: string;
  grupo: string;
  icono: LucideIcon;
  hacer(): void;
}

// The open palette: products to go to and the page's actions, filtered by what is typed.
export default function Paleta() {
  const { t } = useTraduccion();
  const lista = useProductos((s) => s.lista);
  const dentro = useSesion((s) => s.estado === "dentro");
  const navegar = useNavegar();
  const [consulta, fijarConsulta] = useState("");
  const [elegido, fijarElegido] = useState(0);
  const entrada = useRef<HTMLInputElement>(null);
  const listado = useRef<HTMLUListElement>(null);

  useEffect(() => {
    entrada.current?.focus();
  }, []);

  const elementos = useMemo<Elemento[]>(() => {
    const ir = t("palette.groupGo");
    const acciones = t("palette.groupActions");
    const interfaz = useInterfaz.getState();
    const todos: Elemento[] = [
      { id: "home", texto: t("nav.home"), grupo: ir, icono: House, hacer: () => navegar("/") },
      ...lista.map((p) => ({
        id: "producto:" + p.clave,
        texto: p.nombre,
        grupo: ir,
        icono: entradaDe(p).icono,
        hacer: () => irAlProducto(p.clave, navegar),
      })),
      {
        id: "ajustes",
        texto: t("ajustes.titulo"),
        grupo: acciones,
        icono: Settings,
        hacer: () => interfaz.abrirAjustes(true),
      },
      {
        id: "portapapeles",
        texto: t("portapapeles.abrir"),
        grupo: acciones,
        icono: Clipboard,
        hacer: () => interfaz.abrirPortapapeles(true),
      },
      {
        id: "calculadora",
        texto: t("calculadora.abrir"),
        grupo: acciones,
        icono: Calculator,
        hacer: () => interfaz.abrirCalculadora(true),
      },
      {
        id: "documentos",
        texto: t("documentos.abrir"),
        grupo: acciones,
        icono: FileText,
        hacer: () => interfaz.abrirDocumentos(true),
      },
    ];
    if (dentro) {
      todos.push({
        id: "salir",
        texto: t("login.salir"),
        grupo: acciones,
        icono: LogOut,
        hacer: () => salirAlInicio(navegar),
      });
    }
    return todos;
  }, [t, lista, dentro, navegar]);

  const listados = useMemo(() => filtrar(elementos, consulta), [elementos, consulta]);

  useEffect(() => {
    listado.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [elegido, listados]);

  const cerrar = () => useInterfaz.getState().abrirPaleta(false);
  const ejecutar = (el: Elemento | undefined) => {
    if (!el) return;
    cerrar();
    el.hacer();
  };

  const alTeclear = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      cerrar();
    } else if (e.key === "ArrowDown") {
      e.preventDefault();
      fijarElegido((i) => Math.min(i + 1, listados.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      fijarElegido((i) => Math.max(i - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      ejecutar(listados[elegido]);
    }
  };

  return (
    <div
      className="fixed inset-0 z-50 bg-black/30"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) cerrar();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={t("nav.search")}
        onKeyDown={alTeclear}
        className="mx-auto mt-[15vh] flex max-h-[75vh] w-[calc(100%-2rem)] max-w-[32rem] animate-enter flex-col overflow-hidden rounded-xl border border-line bg-popover shadow-2xl shadow-black/25"
      >
        <div className="flex items-center gap-2.5 border-b border-line px-3.5">
          <Search size={16} className="shrink-0 text-faint" aria-hidden="true" />
          <input
            ref={entrada}
            value={consulta}
            onChange={(e) => {
              fijarConsulta(e.target.value);
              fijarElegido(0);
            }}
            placeholder={t("palette.placeholder")}
            aria-label={t("palette.placeholder")}
            role="combobox"
            aria-expanded="true"
            aria-controls="paleta-lista"
            aria-activedescendant={listados[elegido] ? "paleta-" + listados[elegido].id : undefined}
            className="h-12 min-w-0 flex-1 bg-transparent text-[15px] outline-none placeholder:text-faint focus-visible:outline-none"
          />
        </div>
        <ul ref={listado} id="paleta-lista" role="listbox" className="max-h-[18rem] overflow-y-auto p-1.5">
          {listados.length === 0 ? (
            <li className="px-3 py-6 text-center text-sm text-muted">{t("palette.empty", { query: consulta })}</li>
          ) : (
            listados.map((el, i) => {
              const Icono = el.icono;
              return (
                <li
                  key={el.id}
                  id={"paleta-" + el.id}
                  role="option"
                  aria-selected={i === elegido}
                  onPointerMove={() => fijarElegido(i)}
                  onClick={() => ejecutar(el)}
                  className={`flex cursor-default items-center gap-2.5 rounded-md px-2.5 py-2 text-sm ${
                    i === elegido ? "bg-active text-fg" : "text-fg/90"
                  }`}
                >
                  <Icono size={15} className="shrink-0 text-muted" aria-hidden="true" />
                  <span className="min-w-0 flex-1 truncate">{el.texto}</span>
                  <span className="shrink-0 text-xs text-faint">{el.grupo}</span>
                </li>
              );
            })
          )}
        </ul>
      </div>
    </div>
  );
}
