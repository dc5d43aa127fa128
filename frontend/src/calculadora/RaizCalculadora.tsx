import { Copy, Delete, X } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTraduccion } from "../i18n";
import { comandos } from "../shell/comandos";
import { ocultarVentana } from "../shell/index";
import { anotar, cargarCinta, guardarCinta, type EntradaCinta } from "./cinta";
import { calcular, esPorcentaje, numeroEmpresa, operaciones, type Operacion } from "./empresa";
import { evaluar, textoDecimal } from "./expresion";
import { formatear, formatoCopia } from "./formato";
import { editar } from "./teclado";

type Modo = "teclado" | "empresa" | "cinta";
const COPIADO_MS = 1500;
const TECLAS = [
  "AC",
  "±",
  "%",
  "borrar",
  "7",
  "8",
  "9",
  "/",
  "4",
  "5",
  "6",
  "*",
  "1",
  "2",
  "3",
  "-",
  "0",
  ".",
  "=",
  "+",
];
const VISTA: Record<string, string> = { "*": "×", "/": "÷" };
const TIPOS_IVA = ["0", "4", "10", "21"];
const conPorcentaje: Operacion[] = ["iva", "base", "descuento", "margen", "recargo"];

// The calculator window's root: keypad with memory, business calculations and the tape of results.
export default function RaizCalculadora() {
  const { t, idioma } = useTraduccion();
  const [expresion, fijarExpresion] = useState("");
  const [resultado, fijarResultado] = useState<number | null>(null);
  const [memoria, fijarMemoria] = useState(0);
  const [modo, fijarModo] = useState<Modo>("teclado");
  const [operacion, fijarOperacion] = useState<Operacion>("iva");
  const [valorA, fijarValorA] = useState("");
  const [valorB, fijarValorB] = useState("21");
  const [cinta, fijarCinta] = useState<EntradaCinta[]>(() => cargarCinta());
  const [error, fijarError] = useState(false);
  const [copiado, fijarCopiado] = useState(false);
  const temporizador = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const actual = resultado ?? evaluar(expresion) ?? 0;

  const registrar = (valor: number | null, detalle: string, porcentaje: boolean) => {
    if (valor === null) {
      fijarError(true);
      return;
    }
    fijarResultado(valor);
    const nueva = anotar(cinta, { valor, detalle, porcentaje });
    fijarCinta(nueva);
    guardarCinta(nueva);
  };

  const base = () => (expresion === "" ? textoDecimal(resultado ?? 0) : expresion);

  const pulsar = (tecla: string) => {
    fijarError(false);
    if (tecla === "=") {
      const texto = base();
      registrar(evaluar(texto), texto, false);
    } else {
      const paso = editar({ expresion, resultado }, tecla);
      if (paso === "error") fijarError(true);
      else if (paso) {
        fijarExpresion(paso.expresion);
        fijarResultado(paso.resultado);
      }
    }
  };

  const memoriaTecla = (tecla: string) => {
    if (tecla === "MC") fijarMemoria(0);
    else if (tecla === "MR") {
      fijarExpresion(textoDecimal(memoria));
      fijarResultado(null);
    } else {
      const suma = tecla === "M+" ? memoria + actual : memoria - actual;
      if (Number.isFinite(suma)) fijarMemoria(suma);
      else fijarError(true);
    }
  };

  const pulsarRef = useRef(pulsar);
  useEffect(() => {
    pulsarRef.current = pulsar;
  });
  useEffect(() => {
    if (modo !== "teclado") return;
    const alPulsar = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      const destino = e.target as HTMLElement | null;
      if (destino && ["INPUT", "SELECT", "TEXTAREA"].includes(destino.tagName)) return;
      const mapa: Record<string, string> = { Enter: "=", Escape: "AC", ",": ".", Backspace: "borrar" };
      const tecla = mapa[e.key] ?? (/^[\d.+\-*/%=]$/.test(e.key) ? e.key : null);
      if (tecla === null) return;
      e.preventDefault();
      pulsarRef.current(tecla);
    };
    window.addEventListener("keydown", alPulsar);
    return () => window.removeEventListener("keydown", alPulsar);
  }, [modo]);

  useEffect(() => () => clearTimeout(temporizador.current), []);

  const copiar = async (valor: number) => {
    fijarError(false);
    try {
      await comandos.portapapeles_escribir(formatoCopia(valor, idioma));
      fijarCopiado(true);
      clearTimeout(temporizador.current);
      temporizador.current = setTimeout(() => fijarCopiado(false), COPIADO_MS);
      await comandos.enfocar_producto();
    } catch {
      fijarError(true);
    }
  };

  const resolver = (e: FormEvent) => {
    e.preventDefault();
    fijarError(false);
    const a = numeroEmpresa(valorA);
    const b = numeroEmpresa(valorB);
    if (a === null || b === null) {
      fijarError(true);
      return;
    }
    const detalle = `${t(`calculadora.operaciones.${operacion}`)} · ${valorA} / ${valorB}`;
    registrar(calcular(operacion, a, b), detalle, esPorcentaje(operacion));
  };

  const reutilizarEntrada = (entrada: EntradaCinta) => {
    const texto = textoDecimal(entrada.valor);
    fijarValorA(texto);
    fijarExpresion(texto);
    fijarResultado(null);
    fijarModo("teclado");
  };

  const campo = "h-8 w-full rounded-md border border-line bg-card px-2 text-sm text-fg outline-none focus:border-brand";
  const etiquetaA = operacion === "variacion" ? "calculadora.anterior" : "calculadora.valor";
  const etiquetaB = conPorcentaje.includes(operacion)
    ? "calculadora.porcentaje"
    : operacion === "variacion"
      ? "calculadora.nuevo"
      : "calculadora.segundo";

  return (
    <section aria-label={t("calculadora.titulo")} className="flex h-full flex-col bg-surface text-fg">
      <header className="flex h-10 shrink-0 items-center justify-between border-b border-line px-3">
        <h1 className="text-sm font-medium">{t("calculadora.titulo")}</h1>
        <button
          type="button"
          aria-label={t("ajustes.cerrar")}
          title={t("ajustes.cerrar")}
          onClick={() => void ocultarVentana()}
          className="flex h-7 w-7 items-center justify-center rounded-md text-muted hover:bg-hover hover:text-fg"
        >
          <X size={16} />
        </button>
      </header>
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-3">
        <div className="rounded-lg border border-line bg-card p-3">
          <div className="flex justify-between gap-2 text-xs text-muted">
            <span aria-label="memoria">{memoria !== 0 ? "M" : ""}</span>
            <span className="truncate" data-prueba="expresion">
              {expresion === "" ? "0" : expresion.replace(/[*/]/g, (s) => VISTA[s])}
            </span>
          </div>
          <div
            aria-live="polite"
            data-prueba="valor"
            className="mt-1 truncate text-right text-[30px] font-medium tabular-nums leading-tight"
          >
            {formatear(actual, idioma)}
          </div>
          <div className="mt-2 flex items-center justify-between gap-2">
            <span role="status" className={`min-h-4 text-xs ${error ? "text-bad" : "text-ok"}`}>
              {error ? t("calculadora.error") : copiado ? t("calculadora.copiado") : ""}
            </span>
            <button
              type="button"
              aria-label={t("calculadora.copiar")}
              title={t("calculadora.copiar")}
              onClick={() => void copiar(actual)}
              className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-muted hover:bg-hover hover:text-fg"
            >
              <Copy size={14} />
            </button>
          </div>
        </div>
        <div role="tablist" aria-label={t("calculadora.tipo")} className="flex gap-1 rounded-lg border border-line p-1">
          {(["teclado", "empresa", "cinta"] as const).map((m) => (
            <button
              key={m}
              type="button"
              role="tab"
              aria-selected={modo === m}
              onClick={() => fijarModo(m)}
              className={`h-7 min-w-0 flex-auto truncate rounded-md px-2 text-xs ${modo === m ? "bg-active text-fg" : "text-muted hover:bg-hover"}`}
            >
              {t(`calculadora.${m}`)}
            </button>
          ))}
        </div>
        {modo === "teclado" && (
          <div role="tabpanel" className="flex flex-col gap-2">
            <div className="grid grid-cols-4 gap-2">
              {["MC", "MR", "M+", "M−"].map((m) => (
                <button
                  key={m}
                  type="button"
                  onClick={() => memoriaTecla(m)}
                  className="h-8 rounded-md text-xs font-medium text-muted hover:bg-hover"
                >
                  {m}
                </button>
              ))}
            </div>
            <div className="grid grid-cols-4 gap-2">
              {TECLAS.map((k) => {
                const cifra = /^[\d.]$/.test(k);
                const color =
                  k === "="
                    ? "bg-brand-fill text-brand-fg"
                    : cifra
                      ? "bg-card text-fg border border-line"
                      : "bg-active text-muted";
                return (
                  <button
                    key={k}
                    type="button"
                    aria-label={k === "borrar" ? t("calculadora.borrar") : undefined}
                    title={k === "borrar" ? t("calculadora.borrar") : undefined}
                    onClick={() => pulsar(k)}
                    className={`flex h-11 items-center justify-center rounded-md text-base font-medium transition-transform active:scale-95 ${color}`}
                  >
                    {k === "borrar" ? <Delete size={18} /> : (VISTA[k] ?? k)}
                  </button>
                );
              })}
            </div>
          </div>
        )}
        {modo === "empresa" && (
          <form role="tabpanel" onSubmit={resolver} className="flex flex-col gap-3">
            <select
              aria-label={t("calculadora.tipo")}
              value={operacion}
              onChange={(e) => fijarOperacion(e.target.value as Operacion)}
              className={campo}
            >
              {operaciones.map((o) => (
                <option key={o} value={o}>
                  {t(`calculadora.operaciones.${o}`)}
                </option>
              ))}
            </select>
            <p className="text-xs text-muted">{t(`calculadora.ayuda.${operacion}`)}</p>
            <div className="grid grid-cols-2 gap-2">
              <label className="flex flex-col gap-1 text-xs text-muted">
                {t(etiquetaA)}
                <input
                  inputMode="decimal"
                  value={valorA}
                  onChange={(e) => fijarValorA(e.target.value)}
                  className={campo}
                />
              </label>
              <label className="flex flex-col gap-1 text-xs text-muted">
                {t(etiquetaB)}
                <input
                  inputMode="decimal"
                  value={valorB}
                  onChange={(e) => fijarValorB(e.target.value)}
                  className={campo}
                />
              </label>
            </div>
            {(operacion === "iva" || operacion === "base") && (
              <div className="flex gap-2">
                {TIPOS_IVA.map((v) => (
                  <button
                    key={v}
                    type="button"
                    onClick={() => fijarValorB(v)}
                    className={`h-7 flex-1 rounded-md text-xs ${valorB === v ? "bg-active text-fg" : "border border-line text-muted hover:bg-hover"}`}
                  >
                    {v}%
                  </button>
                ))}
              </div>
            )}
            <div className="flex justify-end gap-2">
              <button
                type="button"
                onClick={() => fijarValorA(textoDecimal(actual))}
                className="h-8 rounded-md px-3 text-xs text-muted hover:bg-hover"
              >
                {t("calculadora.reutilizar")}
              </button>
              <button type="submit" className="h-8 rounded-md bg-brand-fill px-4 text-xs font-medium text-brand-fg">
                {t("calculadora.resolver")}
              </button>
            </div>
          </form>
        )}
        {modo === "cinta" && (
          <div role="tabpanel" className="flex flex-col gap-2">
            <div className="flex justify-end">
              <button
                type="button"
                onClick={() => {
                  fijarCinta([]);
                  guardarCinta([]);
                }}
                className="h-7 rounded-md px-2 text-xs text-muted hover:bg-hover"
              >
                {t("calculadora.limpiar")}
              </button>
            </div>
            {cinta.map((e, i) => (
              <div key={i} className="flex items-center gap-2 rounded-lg border border-line bg-card p-2">
                <div className="min-w-0 flex-1">
                  <div className="truncate text-xs text-muted" title={e.detalle}>
                    {e.detalle}
                  </div>
                  <div className="font-mono text-sm">
                    {formatear(e.valor, idioma)}
                    {e.porcentaje ? " %" : ""}
                  </div>
                </div>
                <button
                  type="button"
                  aria-label={t("calculadora.copiar")}
                  title={t("calculadora.copiar")}
                  onClick={() => void copiar(e.valor)}
                  className="flex h-7 w-7 items-center justify-center rounded-md text-muted hover:bg-hover hover:text-fg"
                >
                  <Copy size={14} />
                </button>
                <button
                  type="button"
                  onClick={() => reutilizarEntrada(e)}
                  className="h-7 shrink-0 rounded-md px-2 text-xs text-muted hover:bg-hover"
                >
                  {t("calculadora.reutilizar")}
                </button>
              </div>
            ))}
          </div>
        )}
      </div>
    </section>
  );
}
