/*
 * Assembles the application and routes front-end commands to their handlers. A static table
 * gathers every module's rows once, in a fixed module order, and `manejar` finds a call's row
 * through a name index built over that table. `ensamblar` registers the shell services, the
 * managed states, the product hooks used by the access side, `manejar` and `preparar`. `run`
 * builds the context on a dedicated 8 MiB-stack thread and hands it, with the constructor, to the
 * shell. `preparar` removes leftover temporary saves, hooks the main window's close request, and
 * listens for ended web processes and new documents.
 */
#include "lib.hpp"

#include "acceso/bloqueo.hpp"
#include "acceso/enganches.hpp"
#include "acceso/enlaces.hpp"
#include "acceso/reentrada.hpp"
#include "acceso/sesion.hpp"
#include "base/url.hpp"
#include "config/configuracion.hpp"
#include "nucleo/ajustes.hpp"
#include "nucleo/calculadora.hpp"
#include "nucleo/portapapeles.hpp"
#include "nucleo/registro.hpp"
#include "nucleo/soporte.hpp"
#include "productos/catalogo.hpp"
#include "productos/descargas.hpp"
#include "productos/productos.hpp"
#include "productos/soluciones.hpp"
#include "productos/vista.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>

namespace kestrova {

// ---- the table

const std::vector<Fila>& tabla_de_comandos() {
  // Built once, on the first call; every later call returns the same vector, so the row addresses
  // taken by the index in `manejar` stay valid for the whole run.
  static const std::vector<Fila> tabla = [] {
    std::vector<Fila> t;
    // Each module's vector is taken by value and its rows are moved in, keeping module order;
    // duplicate names are not filtered here.
    auto sumar = [&](std::vector<Fila> filas) {
      for (auto& f : filas) t.push_back(std::move(f));
    };
    // Each module adds its rows here.
    sumar(ajustes::filas());
    sumar(registro::filas());
    sumar(sesion::filas());
    sumar(bloqueo::filas());
    sumar(enlaces::filas());
    sumar(portapapeles::filas());
    sumar(productos::filas_del_panel());
    sumar(catalogo::filas());
    sumar(soluciones::filas());
    sumar(vista::filas());
    sumar(reentrada::filas());
    sumar(descargas::filas());
    sumar(calculadora::filas());
    return t;
  }();
  return tabla;
}

bool manejar(shell::App& app, shell::Llamada& llamada) {
  // The keys view the names stored in the static table, which is never modified after it is built.
  // With duplicate names, `emplace` keeps the first row, so the earliest module in the table wins.
  static const std::unordered_map<std::string_view, const Fila*> indice = [] {
    std::unordered_map<std::string_view, const Fila*> m;
    for (const auto& f : tabla_de_comandos()) m.emplace(f.nombre, &f);
    return m;
  }();
  // Exact, case-sensitive match; returning false tells the shell the command was not handled.
  auto i = indice.find(llamada.nombre);
  if (i == indice.end()) return false;
  i->second->atender(app, llamada);
  return true;
}

bool despachar(std::span<const Fila> tabla, shell::App& app, shell::Llamada& llamada) {
  // A linear scan that stops at the first match, so with duplicate names it picks the same row as
  // the index in `manejar`.
  for (const auto& f : tabla) {
    if (f.nombre == llamada.nombre) {
      f.atender(app, llamada);
      return true;
    }
  }
  return false;
}

// ---- start-up

std::optional<std::vector<std::string>> enlaces_validos(std::vector<std::string> urls) {
  // One URL that fails to parse rejects the whole delivery; an empty list passes and yields an
  // empty vector.
  for (const auto& u : urls)
    if (!base::url::analizar(u)) return std::nullopt;
  return urls;
}

void al_recibir_enlaces(shell::App& app, std::vector<std::string> recibidas) {
  auto urls = enlaces_validos(std::move(recibidas));
  // A rejected delivery is dropped without notice, so neither receiver sees any of its URLs.
  if (!urls) return;
  for (const auto& u : *urls) {
    // With URLs a and b, the calls run in the order session(a), enlaces(a), session(b),
    // enlaces(b).
    Sesion::recibir_enlace(app, u);
    enlaces::recibir(app, u);
  }
}

namespace {

// Runs when the program is launched a second time, and ignores the new launch's arguments. It
// brings the main window back by unminimising, showing and focusing it, ignoring each step's
// result; without a main window nothing happens.
void al_segundo_arranque(shell::App& app, std::vector<std::string>, std::string) {
  if (!app.existe_ventana("main")) return;
  (void)app.ventana_desminimizar("main");
  (void)app.ventana_mostrar("main");
  (void)app.ventana_enfocar("main");
}

// The log lines of web processes that ended: at most 10 a minute for each view.
constexpr std::size_t kLineasDeFinPorMinuto = 10;
using LineasPorVista = std::map<std::string, std::deque<shell::Instante>>;

// Keeps a sliding one-minute window per view. Stamps at least a minute old are dropped from the
// front, and a line is allowed only while fewer than 10 remain; refused calls add no stamp.
// Example: with stamps at 0 s to 9 s, a call at 30 s is refused, and at 60 s the 0 s stamp
// expires, so that call is allowed.
bool queda_linea(std::deque<shell::Instante>& sellos, shell::Instante ahora) {
  while (!sellos.empty() && ahora - sellos.front() >= std::chrono::minutes(1)) sellos.pop_front();
  if (sellos.size() >= kLineasDeFinPorMinuto) return false;
  sellos.push_back(ahora);
  return true;
}

// A missing or non-integer "recarga" produces the repeated-end text, which includes `kSeguidas` in
// seconds. A positive value in ms is rounded up to whole seconds, so 1500 gives 2 s and 1000 gives
// 1 s; zero or a negative value gives the immediate-reload text.
std::string linea_de_fin(const Json& fin) {
  std::string linea = "el proceso web de " + fin.value("vista", std::string()) + " terminó (" +
                      fin.value("motivo", std::string()) + ")";
  const auto recarga = fin.find("recarga");
  if (recarga == fin.end() || !recarga->is_number_integer())
    return linea + " otra vez antes de " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(shell::fin_de_proceso::kSeguidas).count()) +
           " s; queda sin cargar hasta que se reintente";
  const int64_t ms = recarga->get<int64_t>();
  if (ms <= 0) return linea + "; se carga de nuevo";
  return linea + "; se carga de nuevo en " + std::to_string((ms + 999) / 1000) + " s";
}

void preparar(shell::App& app) {
  // What saves of processes that were killed mid-write left beside the settings and the log.
  if (auto r = ajustes::ruta(app)) soporte::quitar_temporales(*r);
  // Runs only when a log folder is known; the log file name within that folder is fixed.
  if (!app.carpetas().registro.empty()) soporte::quitar_temporales(app.carpetas().registro + "/kestrova.log");
  if (app.existe_ventana("main")) {
    // Closing the main window also destroys the calculator window. The calculator's own close hook
    // only hides it, so without this step it would stay alive. The main window's own close is not
    // prevented.
    app.al_evento_de_ventana("main", [&app](shell::EventoVentana& ev) {
      if (ev.tipo != shell::TipoEventoVentana::PeticionDeCierre) return;
      if (app.existe_ventana("calculadora")) (void)app.ventana_destruir("calculadora");
    });
  }
  // Main thread, as the shell raises it; the listener is copied at each event, the stamps are shared.
  app.escuchar(std::string(shell::kProcesoTerminado), [&app, sellos = std::make_shared<LineasPorVista>()](
                                                          const std::string& carga) {
    // Parses without exceptions, so a malformed payload becomes a discarded value and the object
    // check below drops it.
    Json fin = Json::parse(carga, nullptr, false);
    if (!fin.is_object()) return;
    const std::string etiqueta = fin.value("vista", std::string());
    // An explicit null "recarga" marks the view as unloaded. This runs before rate limiting, and
    // even when there is no log folder.
    if (auto r = fin.find("recarga"); r != fin.end() && r->is_null()) vista::sin_cargar(app, etiqueta);
    // The subscript creates a view's deque on first use. The map is shared by every copy of the
    // listener through the shared pointer; an empty label is a key of its own.
    if (app.carpetas().registro.empty() || !queda_linea((*sellos)[etiqueta], app.ahora())) return;
    (void)registro::anotar(app.carpetas().registro, "vista", linea_de_fin(fin), std::chrono::system_clock::now());
  });
  app.escuchar(std::string(shell::kDocumentoNuevo), [&app](const std::string& carga) {
    // The payload must be a JSON string holding the view label; anything else is ignored.
    Json etiqueta = Json::parse(carga, nullptr, false);
    if (etiqueta.is_string()) vista::documento_nuevo(app, etiqueta.get<std::string>());
  });
}

// ---- what the access side asks of the product side

asio::awaitable<std::optional<ProductoConocido>> buscar_producto(shell::App& app, std::string clave) {
  // Any lookup failure becomes nullopt, whatever its error; only the name and the URL are passed
  // on.
  auto p = co_await productos::buscar(app.estado<Productos>(), std::move(clave));
  if (!p) co_return std::nullopt;
  co_return ProductoConocido{.nombre = p->nombre, .url = p->url};
}

// Unlike `buscar_producto`, this passes the lookup error on. The product's stored URL is replaced
// by `url` before the destination is worked out.
asio::awaitable<Resultado<base::url::Url>> destino_de_producto(shell::App& app, std::string clave, std::string url) {
  auto p = co_await productos::buscar(app.estado<Productos>(), std::move(clave));
  if (!p) co_return fallo(p.error());
  Producto vuelta = std::move(*p);
  vuelta.url = std::move(url);
  co_return co_await productos::destino(app, std::move(vuelta));
}

// `ensamblar` registers these hooks as a managed state, and the access side reaches product
// behaviour through them.
std::shared_ptr<Enganches> enganches_de_productos() {
  auto e = std::make_shared<Enganches>();
  e->al_salir = vista::limpiar_navegacion;
  e->buscar = buscar_producto;
  e->destino = destino_de_producto;
  e->etiqueta = productos::etiqueta;
  return e;
}

struct TrabajoDeContexto {
  std::optional<shell::Contexto> contexto;
};

// Thread entry point. Any `std::exception` thrown while building the context is printed and ends
// the process with status 101; other exception types are not caught here.
void* construir_contexto(void* p) {
  auto* t = static_cast<TrabajoDeContexto*>(p);
  try {
    t->contexto = config::contexto();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", e.what());
    std::exit(101);
  }
  return nullptr;
}

// Builds the application context on its own thread with an 8 MiB stack and waits for it.
shell::Contexto contexto_en_hilo() {
  // Each step in the `&&` chain runs only if the previous one succeeded, and any failure to create
  // the thread is fatal.
  TrabajoDeContexto trabajo;
  pthread_attr_t attr;
  pthread_t hilo;
  bool ok = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, 8 * 1024 * 1024) == 0 &&
            pthread_create(&hilo, &attr, construir_contexto, &trabajo) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) shell::fatal("unable to create thread with 8MiB stack");
  pthread_setname_np(hilo, "contexto");
  // `trabajo` lives on this stack, so the join has to finish before it is read or goes out of
  // scope; the join also makes the thread's write visible here.
  pthread_join(hilo, nullptr);
  if (!trabajo.contexto) shell::fatal("the generated application context failed during creation");
  return std::move(*trabajo.contexto);
}

}  // namespace

shell::Constructor ensamblar() {
  shell::Constructor c;
  // Shell services: single instance with the second-launch handler, updater, process, opener, OS
  // info, and the deep-link listener.
  c.instancia_unica(al_segundo_arranque).actualizador().proceso().abridor().info_so().enlaces(al_recibir_enlaces);
  // Each managed state is a separate shared instance, and the product hooks come last.
  c.gestionar(std::make_shared<Sesion>())
      .gestionar(std::make_shared<Productos>())
      .gestionar(std::make_shared<Pendiente>())
      .gestionar(std::make_shared<AvisoDeSesion>())
      .gestionar(std::make_shared<HashPendiente>())
      .gestionar(std::make_shared<Descargas>())
      .gestionar(enganches_de_productos());
  c.manejador(manejar);
  c.preparacion(preparar);
  return c;
}

// `ajustar` may be empty, which is the default used by `main`. It runs after the context is built
// and before the shell starts. A start-up error is fatal; otherwise the shell's exit status is
// returned.
int run(const std::function<void(shell::Contexto&)>& ajustar) {
  shell::Constructor c = ensamblar();
  shell::Contexto contexto = contexto_en_hilo();
  if (ajustar) ajustar(contexto);
  auto r = shell::ejecutar(std::move(c), std::move(contexto));
  if (!r) shell::fatal("error al arrancar Kestrova: " + r.error().texto);
  return *r;
}

}  // namespace kestrova
