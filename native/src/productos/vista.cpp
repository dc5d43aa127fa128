#include "productos/vista.hpp"

#include "acceso/enlaces.hpp"
#include "acceso/navegacion.hpp"
#include "acceso/reentrada.hpp"
#include "base/caracteres.hpp"
#include "config/configuracion.hpp"
#include "nucleo/ajustes.hpp"
#include "nucleo/panel.hpp"
#include "nucleo/soporte.hpp"
#include "productos/descargas.hpp"

namespace kestrova::vista {

namespace {

constexpr std::string_view kPrefijo = productos::kPrefijoDeEtiqueta;
constexpr std::size_t kOtrasVivas = 3;
constexpr auto kRespaldo = std::chrono::seconds(12);

bool es_de_producto(const std::string& etiqueta) { return etiqueta.starts_with(kPrefijo); }

using base::es_control;

// The open product's web view, when there is one.
std::optional<std::string> vista_abierta(shell::App& app) {
  auto abierto = app.estado<Productos>().abierto();
  if (!abierto) return std::nullopt;
  std::string etiqueta = productos::etiqueta(*abierto);
  if (!app.existe_vista(etiqueta)) return std::nullopt;
  return etiqueta;
}

std::optional<std::string> host_del_panel() {
  auto base = base::url::analizar(panel::url());
  if (!base || base->host.empty()) return std::nullopt;
  return base->host;
}

// The panel's sign-in bridge page: the view is revealed on a later page.
bool es_puente(const std::string& cargada, const std::optional<std::string>& host_panel) {
  auto u = base::url::analizar(cargada);
  const std::string host = u ? u->host : std::string();
  const std::string ruta = u ? u->ruta : std::string();
  return host == host_panel.value_or("") && ruta == "/app/entrar";
}

void al_cargar(shell::App& app, const std::string& clave, uint64_t ejemplar,
               const std::optional<std::string>& host_panel, const shell::Carga& carga) {
  if (!carga.terminada) return;
  // A view abandoned by a sign-out while it was being created is on its way out.
  if (!app.estado<Productos>().es_ejemplar(clave, ejemplar)) return;
  reentrada::restaurar_hash(app, clave, productos::etiqueta(clave), carga.url);
  if (es_puente(carga.url, host_panel)) return;
  revelar(app, clave);
}

// A file that a page of the platform built (a blob of its own https origin, as an export does): the engine
// saves it through the download handler, or shows it where it was asked.
bool blob_propio(shell::App& app, const base::url::Url& url) {
  return url.esquema == "blob" && descargas::origen_aceptable(url.texto, app.estado<Productos>().internos());
}

// What a navigation that no gesture started may load where it was asked (it may be an embedded frame's):
// the platform's own pages and files, empty frames and outside https pages; it never opens, signs in or
// hands on.
shell::Subtrama en_subtrama(shell::App& app, const std::string& texto) {
  auto url = base::url::analizar(texto);
  if (!url) return shell::Subtrama::Rechazada;
  if (url->esquema == "about")
    return url->ruta == "blank" || url->ruta == "srcdoc" ? shell::Subtrama::Propia : shell::Subtrama::Rechazada;
  if (blob_propio(app, *url)) return shell::Subtrama::Propia;
  switch (navegacion::clasificar(url->texto, app.estado<Productos>().internos())) {
    case navegacion::Clase::Propia: return shell::Subtrama::Propia;
    case navegacion::Clase::Externa:
      return url->esquema == "https" ? shell::Subtrama::Ajena : shell::Subtrama::Rechazada;
    default: return shell::Subtrama::Rechazada;
  }
}

shell::Manejadores manejadores(shell::App& app, const std::string& clave, uint64_t ejemplar,
                               std::optional<std::string> host_panel) {
  shell::App* a = &app;
  shell::Manejadores m;
  m.navegacion = [a, clave](const std::string& texto) {
    auto url = base::url::analizar(texto);
    return url && enlace(*a, *url, std::nullopt, clave);
  };
  m.sin_gesto = [a](const std::string& texto) { return en_subtrama(*a, texto); };
  m.nueva_ventana = [a, clave](const std::string& texto) {
    if (auto url = base::url::analizar(texto)) (void)enlace(*a, *url, clave, clave);
  };
  m.carga = [a, clave, ejemplar, host_panel](const shell::Carga& c) { al_cargar(*a, clave, ejemplar, host_panel, c); };
  manejar_descargas(app, productos::etiqueta(clave), m);
  return m;
}

// Reveals the view 12 s after its creation, unless it has been closed (or closed and created again) since.
asio::awaitable<void> respaldo(shell::App& app, std::string clave, uint64_t ejemplar) {
  co_await app.dormir(kRespaldo);
  if (app.estado<Productos>().es_ejemplar(clave, ejemplar)) revelar(app, clave);
}

// The steps of an open before any view is created: the record takes the area, the ordering number and the
// open key; when the key's view exists, the view open before is hidden and this one placed, navigated and
// shown in the same turn of the main thread, and that is the answer. Nothing when the view is to be made.
// Main thread only.
std::optional<Resultado<Json>> pasar_a(shell::App& app, const std::string& clave, const Producto& producto,
                                       const Zona& zona, bool navegar, std::optional<uint64_t> secuencia) {
  Productos& p = app.estado<Productos>();
  p.fijar_zona(zona);
  (void)p.fijar_suprimido_ordenado(false, secuencia);
  const std::optional<std::string> antes = p.cambiar_abierto(clave);
  if (antes) (void)app.vista_ocultar(productos::etiqueta(*antes));
  const std::string etiqueta = productos::etiqueta(clave);
  if (!app.existe_vista(etiqueta)) return std::nullopt;
  p.tocar(clave);
  if (auto r = productos::poner_zona(app, etiqueta, zona); !r) return fallo(r.error());
  if (navegar) {
    if (auto u = base::url::analizar(producto.url)) (void)app.vista_navegar(etiqueta, u->texto);
  }
  if (!p.esta_cargado(clave)) return Json(false);
  if (auto r = app.vista_mostrar(etiqueta); !r) return fallo(AppError::de_shell(r.error()));
  return Json(true);
}

asio::awaitable<Resultado<Json>> abrir_producto(Llamador quien, std::string clave, Zona zona, bool oscuro,
                                                std::string agente, std::optional<std::string> ruta,
                                                std::optional<uint64_t> secuencia) {
  shell::App& app = quien.app;
  Productos& p = app.estado<Productos>();
  auto encontrado = co_await productos::buscar(p, clave);
  if (!encontrado) co_return fallo(encontrado.error());
  auto producto = productos::url_con_ruta(*encontrado, ruta);
  if (!producto) co_return fallo(producto.error());

  const std::string etiqueta = productos::etiqueta(clave);
  const bool navegar = ruta.has_value();
  std::function<std::optional<Resultado<Json>>()> cambio = [&] {
    return pasar_a(app, clave, *producto, zona, navegar, secuencia);
  };
  std::optional<Resultado<Json>> existente;
  try {
    existente = app.en_principal_esperando(std::move(cambio));
  } catch (const std::future_error&) {
    co_return fallo(AppError::de_shell(shell::Error{"the main loop has ended"}));
  }
  if (existente) co_return std::move(*existente);

  for (const auto& k : p.sobrantes(clave, kOtrasVivas)) cerrar(app, k);
  auto reserva = p.reservar_creacion(clave);
  if (!reserva) co_return Json(false);
  const uint64_t ejemplar = p.nuevo_ejemplar(clave);
  Producto a_lanzar = *producto;
  auto destino = co_await productos::destino(app, std::move(a_lanzar));
  if (!destino) {
    p.olvidar_ejemplar(clave, ejemplar);
    co_return fallo(destino.error());
  }
  // Everything was closed while the ticket was on its way (a sign-out): this view is not created.
  if (!p.es_ejemplar(clave, ejemplar)) co_return Json(false);

  shell::EspecVista espec{
      .etiqueta = etiqueta,
      .url = destino->texto,
      .agente = agente_con_marca(agente, app.paquete().version),
      .zona = productos::rectangulo(zona),
      .fondo = oscuro ? config::kLienzo.oscuro : config::kLienzo.claro,
      .manejadores = manejadores(app, clave, ejemplar, host_del_panel()),
  };
  if (auto r = app.crear_vista(quien.ventana, std::move(espec)); !r) {
    p.olvidar_ejemplar(clave, ejemplar);
    co_return fallo(AppError::de_shell(r.error()));
  }
  (void)app.vista_ocultar(etiqueta);
  (void)app.vista_zoom(etiqueta, p.zoom());
  if (!p.es_ejemplar(clave, ejemplar)) {
    // Closed or signed out during the creation: the view must not outlive it.
    (void)app.vista_cerrar(etiqueta);
    co_return Json(false);
  }
  p.tocar(clave);
  app.lanzar(respaldo(app, clave, ejemplar));
  co_return Json(false);
}

const auto kArgumentosDeAbrir =
    std::make_tuple(Arg<std::string>{"clave"}, Arg<Zona>{"zona"}, Arg<bool>{"oscuro"}, Arg<std::string>{"agente"},
                    Opc<std::string>{"ruta"}, Opc<uint64_t>{"secuencia"});

// A call of the page for a key whose view exists is answered where it arrives, on the main thread, so that
// the page's hide of the view before and this switch fall in one frame; true when it was. Anything else
// (another thread, the list being replaced, a view to create, a wrong argument) is the task's.
bool abrir_en_el_turno(shell::App& app, shell::Llamada& ll) {
  if (!app.en_hilo_principal()) return false;
  auto valores = tomar_todos(ll.args, "abrir_producto", kArgumentosDeAbrir, ll.repetidas);
  if (!valores) return false;
  const auto& [clave, zona, oscuro, agente, ruta, secuencia] = *valores;
  if (!app.existe_vista(productos::etiqueta(clave))) return false;
  auto encontrado = productos::buscar_sin_esperar(app.estado<Productos>(), clave);
  if (!encontrado || !*encontrado) return false;
  auto producto = productos::url_con_ruta(**encontrado, ruta);
  if (!producto) return false;
  auto r = pasar_a(app, clave, *producto, zona, ruta.has_value(), secuencia);
  if (!r) return false;
  responder(ll.respondedor, std::move(*r));
  return true;
}

Resultado<Json> nulo() { return Json(nullptr); }

// Runs `f` on the open product's view; nothing when there is none.
template <class F>
Resultado<Json> en_la_abierta(shell::App& app, F f) {
  auto etiqueta = vista_abierta(app);
  if (!etiqueta) return nulo();
  if (shell::Res<> r = f(*etiqueta); !r) return fallo(AppError::de_shell(r.error()));
  return nulo();
}

}  // namespace

// ---- closing

void cerrar(shell::App& app, const std::string& clave) {
  app.estado<Productos>().olvidar_ejemplar(clave);
  const std::string etiqueta = productos::etiqueta(clave);
  if (app.existe_vista(etiqueta)) (void)app.vista_cerrar(etiqueta);
}

void cerrar_todas(shell::App& app, Productos& productos) {
  // First, so that a view whose creation ends after the list below is closed by its creator.
  productos.olvidar_ejemplares();
  for (const auto& etiqueta : app.vistas())
    if (es_de_producto(etiqueta)) (void)app.vista_cerrar(etiqueta);
  productos.olvidar_todo();
}

asio::awaitable<void> limpiar_navegacion(shell::App& app) {
  cerrar_todas(app, app.estado<Productos>());
  const std::string principal = "main";
  if (app.existe_vista(principal)) (void)co_await app.vista_borrar_datos(principal);
}

// ---- user agent

std::string agente_con_marca(std::string_view base, std::string_view version) {
  std::u32string limpia;
  for (char32_t c : soporte::decodificar(base)) {
    if (es_control(c)) continue;
    if (limpia.size() == 400) break;
    limpia.push_back(c);
  }
  std::string marca = "KestrovaApp/";
  std::size_t n = 0;
  for (char c : version) {
    const bool valido =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!valido) continue;
    if (n++ == 24) break;
    marca.push_back(c);
  }
  while (!limpia.empty() && soporte::es_espacio(limpia.back())) limpia.pop_back();
  if (limpia.empty()) return marca;
  return soporte::codificar(limpia) + " " + marca;
}

// ---- reveal

void revelar(shell::App& app, const std::string& clave) {
  Productos& p = app.estado<Productos>();
  p.marcar_cargado(clave);
  if (p.suprimido()) return;
  if (p.abierto() != clave) return;
  const std::string etiqueta = productos::etiqueta(clave);
  if (!app.existe_vista(etiqueta)) return;
  if (auto zona = p.zona()) (void)productos::poner_zona(app, etiqueta, *zona);
  (void)app.vista_mostrar(etiqueta);
  eventos::producto_listo(app, clave);
}

// ---- navigation

bool enlace(shell::App& app, const base::url::Url& url, const std::optional<std::string>& nueva_ventana,
            const std::string& clave) {
  Productos& p = app.estado<Productos>();
  if (auto base = base::url::analizar(panel::url())) {
    const bool del_panel = url.esquema == "https" && url.origen() == base->origen();
    if (del_panel && url.ruta == "/eliminar-cuenta" && navegacion::es_cuenta_eliminada(url) &&
        p.abierto() == productos::kClaveCuenta) {
      app.lanzar(navegacion::atender_cuenta_eliminada(app));
      return false;
    }
    if (del_panel && (url.ruta == "/entrar" || url.ruta.starts_with("/entrar/"))) {
      reentrada::reentrar(app, clave);
      return false;
    }
  }
  // A file the page built stays in its view (never a new one).
  if (blob_propio(app, url)) return !nueva_ventana;
  switch (navegacion::clasificar(url.texto, p.internos())) {
    case navegacion::Clase::Propia:
      if (!nueva_ventana) return true;
      if (const std::string e = productos::etiqueta(*nueva_ventana); app.existe_vista(e))
        (void)app.vista_navegar(e, url.texto);
      return false;
    case navegacion::Clase::DeLaApp: enlaces::recibir(app, url.texto); return false;
    case navegacion::Clase::Externa: (void)app.abrir_url(url.texto); return false;
    case navegacion::Clase::Prohibida: return false;
  }
  return false;
}

void documento_nuevo(shell::App& app, const std::string& etiqueta) {
  if (etiqueta == "main") app.estado<Productos>().reiniciar_secuencia();
}

void sin_cargar(shell::App& app, const std::string& etiqueta) {
  if (!es_de_producto(etiqueta)) return;
  app.estado<Productos>().olvidar_cargado(etiqueta.substr(kPrefijo.size()));
  (void)app.vista_ocultar(etiqueta);
}

// ---- commands

namespace {
Fila en_el_turno(Fila fila) {
  fila.atender = [tarea = std::move(fila.atender)](shell::App& app, shell::Llamada& ll) {
    if (!abrir_en_el_turno(app, ll)) tarea(app, ll);
  };
  return fila;
}
}  // namespace

std::vector<Fila> filas() {
  return {
      en_el_turno(
          std::apply([](auto... a) { return asincrono("abrir_producto", abrir_producto, a...); }, kArgumentosDeAbrir)),
      sincrono(
          "mover_producto",
          [](Llamador& quien, Zona zona) -> Resultado<Json> {
            quien.app.estado<Productos>().fijar_zona(zona);
            auto etiqueta = vista_abierta(quien.app);
            if (!etiqueta) return nulo();
            if (auto r = productos::poner_zona(quien.app, *etiqueta, zona); !r) return fallo(r.error());
            return nulo();
          },
          Arg<Zona>{"zona"}),
      sincrono(
          "ocultar_producto",
          [](Llamador& quien, std::optional<uint64_t> secuencia) -> Resultado<Json> {
            if (!quien.app.estado<Productos>().fijar_suprimido_ordenado(true, secuencia)) return nulo();
            return en_la_abierta(quien.app, [&](const std::string& e) { return quien.app.vista_ocultar(e); });
          },
          Opc<uint64_t>{"secuencia"}),
      sincrono(
          "zoom_producto",
          [](Llamador& quien, double zoom) -> Resultado<Json> {
            const double factor =
                std::isfinite(zoom) ? std::clamp(zoom, kZoomProductosMinimo, kZoomProductosMaximo) : 1.0;
            quien.app.estado<Productos>().fijar_zoom(factor);
            for (const auto& e : quien.app.vistas())
              if (es_de_producto(e)) (void)quien.app.vista_zoom(e, factor);
            return nulo();
          },
          Arg<double>{"zoom"}),
      sincrono("enfocar_producto",
               [](Llamador& quien) -> Resultado<Json> {
                 return en_la_abierta(quien.app, [&](const std::string& e) { return quien.app.vista_enfocar(e); });
               }),
      sincrono("recargar_producto",
               [](Llamador& quien) -> Resultado<Json> {
                 return en_la_abierta(quien.app, [&](const std::string& e) { return quien.app.vista_recargar(e); });
               }),
      sincrono("atras_producto",
               [](Llamador& quien) -> Resultado<Json> {
                 return en_la_abierta(
                     quien.app, [&](const std::string& e) { return quien.app.vista_evaluar(e, "history.back()"); });
               }),
      sincrono("cerrar_producto",
               [](Llamador& quien) -> Resultado<Json> {
                 cerrar_todas(quien.app, quien.app.estado<Productos>());
                 return nulo();
               }),
  };
}

}  // namespace kestrova::vista
