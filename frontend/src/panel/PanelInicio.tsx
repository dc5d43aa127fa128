import { LoaderCircle, PackageOpen } from "lucide-react";
import { useEffect, useEffectEvent, type ReactNode } from "react";
import { useTraduccion } from "../i18n";
import { useNavegar } from "../marco/enrutador";
import { useAjustes } from "../ajustes/useAjustes";
import { irAlProducto } from "../estado/irAlProducto";
import { useProductos } from "../estado/productos";
import { entradaDe, servicioDe, tile } from "../estado/servicios";
import { useSesion } from "../estado/sesion";
import { teclaDeOrden } from "../espacio/reglas";
import { FondoAurora } from "../inicio/FondoAurora";
import { entrada } from "../inicio/movimiento";
import { useCatalogoPublico } from "../inicio/publicas";
import { fechaLarga, masProductos, nombreDeSaludo, parteDelDia, productosRecientes } from "./reglas";
import { TarjetaCatalogo } from "./TarjetaCatalogo";
import { TarjetaProducto, Tecla } from "./TarjetaProducto";
import { TiraSoluciones } from "./TiraSoluciones";

// The entrances are the engine's own animations: a part must never wait on a script's frame to show.
const subir = (retraso = 0) => ({
  className: "entrada",
  style: entrada({ duracion: 0.45, retraso, subida: 10 }),
});

function Titulo({ children }: { children: ReactNode }) {
  return <h2 className="mb-3 text-[11px] font-semibold tracking-[0.1em] text-faint uppercase">{children}</h2>;
}

// The signed-in home: the greeting, the recent products, every product as a card, and the products
// the workspace does not include yet.
export function PanelInicio({ alDibujar }: { alDibujar?: () => void }) {
  const { t, idioma } = useTraduccion();
  const navegar = useNavegar();
  const persona = useSesion((s) => s.persona);
  const lista = useProductos((s) => s.lista);
  const cargando = useProductos((s) => s.cargando);
  const error = useProductos((s) => s.error);
  const cargar = useProductos((s) => s.cargar);
  const recientes = useAjustes((s) => s.recientes);
  const catalogo = useCatalogoPublico();
  const ahora = new Date();
  const continuar = productosRecientes(recientes, lista);
  const mas = masProductos(catalogo, lista, cargando, error);
  const orden = teclaDeOrden();
  const abrir = (clave: string) => irAlProducto(clave, navegar);
  // Told once committed, not after a frame: WebKit runs no animation frame for the better part of a second
  // while the home's entrances are first drawn.
  const dibujado = useEffectEvent(() => alDibujar?.());
  useEffect(() => dibujado(), []);

  return (
    <div className="relative h-full overflow-hidden">
      <FondoAurora />
      <div className="relative h-full overflow-y-auto">
        <div className="mx-auto flex w-full max-w-[64rem] flex-col gap-9 px-6 pt-9 pb-8 sm:px-10">
          <header {...subir()}>
            <p className="text-[11px] font-semibold tracking-[0.12em] text-faint uppercase">
              {fechaLarga(ahora, idioma)}
            </p>
            <h1 className="mt-1.5 text-[26px] leading-tight font-semibold tracking-tight">
              {t("panel.saludo." + parteDelDia(ahora.getHours()), { nombre: nombreDeSaludo(persona) })}
            </h1>
            {/* While the first list is on its way the box below says so; the line would read "no products". */}
            {(lista.length > 0 || !cargando) && (
              <p className="mt-1 text-muted">
                {lista.length > 0 ? t("panel.listos", { count: lista.length }) : t("home.sinProductos")}
              </p>
            )}
          </header>

          {continuar.length > 0 && (
            <section aria-label={t("panel.continuar")} {...subir(0.08)}>
              <Titulo>{t("panel.continuar")}</Titulo>
              <div className="flex flex-wrap gap-2">
                {continuar.map((p) => {
                  const { icono: Icono, tono } = entradaDe(p);
                  const colores = tile(tono);
                  return (
                    <button
                      key={p.clave}
                      type="button"
                      onClick={() => abrir(p.clave)}
                      className="flex h-9 max-w-[16rem] items-center gap-2 rounded-lg border border-line bg-card py-1 pr-3 pl-1.5 text-sm font-medium transition-colors hover:bg-hover"
                    >
                      <span
                        aria-hidden="true"
                        className="flex size-6 shrink-0 items-center justify-center rounded-md"
                        style={{ background: colores.fondo, color: colores.texto }}
                      >
                        <Icono size={13} strokeWidth={2.2} />
                      </span>
                      <span className="truncate">{p.nombre}</span>
                    </button>
                  );
                })}
              </div>
            </section>
          )}

          <section aria-label={t("home.productos")} {...subir(0.08)}>
            <Titulo>{t("home.productos")}</Titulo>
            {lista.length > 0 ? (
              <div className="grid grid-cols-[repeat(auto-fill,minmax(230px,1fr))] items-start gap-3">
                {lista.map((p, i) => (
                  <TarjetaProducto
                    key={p.clave}
                    producto={p}
                    posicion={i}
                    abrir={() => abrir(p.clave)}
                    extra={servicioDe(p) === "crm" ? <TiraSoluciones /> : undefined}
                  />
                ))}
              </div>
            ) : (
              <div className="flex flex-col items-center gap-3 rounded-xl border border-dashed border-fg/15 bg-card/40 px-6 py-10 text-center">
                {cargando ? (
                  <LoaderCircle
                    size={20}
                    className="animate-spin text-faint"
                    role="img"
                    aria-label={t("login.cargando")}
                  />
                ) : (
                  <PackageOpen size={22} className="text-faint" aria-hidden="true" />
                )}
                {!cargando && (
                  <p className="max-w-sm text-sm text-muted">
                    {error === "red"
                      ? t("red.sinConexionAyuda")
                      : error !== null
                        ? t("home.erroresProductos")
                        : t("home.sinProductos")}
                  </p>
                )}
                {error !== null && !cargando && (
                  <button
                    type="button"
                    onClick={() => void cargar()}
                    className="h-8 rounded-md border border-line bg-card px-3.5 text-sm font-medium transition-colors hover:bg-hover"
                  >
                    {t("home.reintentar")}
                  </button>
                )}
              </div>
            )}
          </section>

          {mas.length > 0 && (
            <section aria-label={t("panel.masTitulo")} {...subir(0.08)}>
              <Titulo>{t("panel.masTitulo")}</Titulo>
              <p className="-mt-1.5 mb-3 text-sm text-muted">{t("panel.masAyuda")}</p>
              <div className="grid grid-cols-[repeat(auto-fill,minmax(260px,1fr))] items-start gap-3">
                {mas.map((e, i) => (
                  <TarjetaCatalogo key={e.clave} entrada={e} posicion={i} />
                ))}
              </div>
            </section>
          )}

          <footer
            style={entrada({ duracion: 0.45, retraso: 0.5, curva: false })}
            className="entrada flex flex-wrap items-center justify-center gap-x-6 gap-y-2 border-t border-line pt-5 text-xs text-faint"
          >
            <span className="flex items-center gap-2">
              <Tecla>{orden} K</Tecla>
              {t("panel.atajos.buscar")}
            </span>
            <span className="flex items-center gap-2">
              <Tecla>{orden} 1–9</Tecla>
              {t("panel.atajos.cambiar")}
            </span>
            <span className="flex items-center gap-2">
              <Tecla>{orden} ,</Tecla>
              {t("panel.atajos.ajustes")}
            </span>
          </footer>
        </div>
      </div>
    </div>
  );
}
