// The GTK application: start-up and the main loop, its clock, the app scheme, signals and the shell services.
#include "esquema.hpp"
#include "interno.hpp"
#include "servicios.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <csignal>

namespace shell::gtk {

namespace {

// The instance that the GLib callbacks reach, since they get no pointer of their own. The
// destructor clears it only while it still points at that instance.
std::atomic<Aplicacion*> la_actual{nullptr};

// Returning G_SOURCE_CONTINUE keeps the handler installed for further signals; the destructor
// removes the sources.
gboolean al_senal_cb(gpointer) {
  if (auto* app = Aplicacion::actual()) app->terminar_por_senal();
  return G_SOURCE_CONTINUE;
}

// Serves an app-scheme request from Esquema. Without an application, the request fails with
// G_IO_ERROR_NOT_FOUND.
void al_pedir_app_cb(WebKitURISchemeRequest* pedido, gpointer) {
  auto* app = Aplicacion::actual();
  if (!app) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no application");
    webkit_uri_scheme_request_finish_error(pedido, e);
    g_error_free(e);
    return;
  }
  RespuestaApp r = app->esquema().servir(webkit_uri_scheme_request_get_uri(pedido));
  const gsize n = r.cuerpo.size();
  // The body is copied, so the response does not depend on `r`. An empty body passes a null
  // pointer with length 0.
  GBytes* bytes = g_bytes_new_take(n ? g_memdup2(r.cuerpo.data(), n) : nullptr, n);
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(bytes);
  // The memory stream holds its own reference to the bytes, so this reference can go at once.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(n));
  // Only 200 gets "OK"; every other status, 500 included, is sent with the phrase "Not Found".
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.estado), r.estado == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(resp, r.tipo.c_str());
  SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(cabeceras, "Content-Security-Policy", r.politica.c_str());
  soup_message_headers_append(cabeceras, "Content-Type", r.tipo.c_str());
  soup_message_headers_append(cabeceras, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(resp, cabeceras);
  webkit_uri_scheme_request_finish_with_response(pedido, resp);
  g_object_unref(resp);
  g_object_unref(flujo);
}

// The app scheme is registered once per process, before any web view exists.
void registrar_esquema() {
  // A second Aplicacion in the same process skips registration; the scheme is already on the
  // default context.
  static bool hecho = false;
  if (hecho) return;
  hecho = true;
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(ctx, "app", al_pedir_app_cb, nullptr, nullptr);
  WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(seguridad, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, "app");
}

}  // namespace

// `la_actual` is set before anything that could fire a callback. The scheme is registered before
// any view is made. WebKit data and cache go under the XDG directories per package identifier. The
// initial dark preference is kept so that hacer_tema(nullopt) can restore it.
Aplicacion::Aplicacion(Constructor constructor, Contexto contexto, int escucha, std::string ruta_escucha)
    : App(std::move(constructor), std::move(contexto)),
      hilo_principal_(std::this_thread::get_id()),
      esquema_(std::make_unique<Esquema>(this->contexto())),
      escucha_(escucha),
      ruta_escucha_(std::move(ruta_escucha)),
      llavero_(paquete().identificador) {
  la_actual = this;
  bucle_ = g_main_loop_new(nullptr, FALSE);
  registrar_esquema();
  const std::vector<std::string> idiomas = servicios::idiomas_preferidos();
  std::vector<const char*> lista;
  for (const auto& i : idiomas) lista.push_back(i.c_str());
  // WebKit takes a null-terminated array; the list is set only when at least one language was
  // found.
  lista.push_back(nullptr);
  if (idiomas.size() > 0) webkit_web_context_set_preferred_languages(webkit_web_context_get_default(), lista.data());
  const std::string id = paquete().identificador;
  const std::string datos = base_xdg("XDG_DATA_HOME", ".local/share") + "/" + id + "/webkit";
  const std::string cache = base_xdg("XDG_CACHE_HOME", ".cache") + "/" + id + "/webkit";
  sesion_ = webkit_network_session_new(datos.c_str(), cache.c_str());
  g_signal_connect(sesion_, "download-started", G_CALLBACK(al_descargar_cb), nullptr);
  gboolean oscuro = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &oscuro, nullptr);
  tema_inicial_oscuro_ = oscuro;
}

// Signals and the instance socket go first. The runtime is then stopped while the main loop keeps
// turning. Windows are destroyed next, and the leftover events are drained before the session and
// loop are released.
Aplicacion::~Aplicacion() {
  for (unsigned fuente : senales_) g_source_remove(fuente);
  cerrar_escucha();
  // Runtime tasks may wait on the main thread: keep serving it while the runtime stops.
  std::atomic<bool> detenido{false};
  // `detenido` is written by the runtime-stopping thread and polled here, so the main context
  // keeps serving tasks that wait on it.
  std::thread t([&] {
    detener_runtime();
    detenido = true;
  });
  while (!detenido) g_main_context_iteration(nullptr, FALSE);
  t.join();
  saliendo_ = true;
  // Each destroy handler removes its window's entry, so the map shrinks and the loop ends.
  // `saliendo_` is set first so that hacer_salir ignores any further call.
  while (!ventanas_.empty()) {
    GtkWindow* w = ventanas_.begin()->second->ventana;
    gtk_window_destroy(w);  // its destroy handler drops the records
  }
  // Dispatches every pending event without blocking until none is left.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  Aplicacion* yo = this;
  la_actual.compare_exchange_strong(yo, nullptr);
  g_signal_handlers_disconnect_by_func(sesion_, reinterpret_cast<gpointer>(al_descargar_cb), nullptr);
  g_object_unref(sesion_);
  g_main_loop_unref(static_cast<GMainLoop*>(bucle_));
}

Aplicacion* Aplicacion::actual() { return la_actual; }

// Windows are created in configured order. The first failure returns its error, leaving later
// windows uncreated and no signal handlers installed.
Res<> Aplicacion::iniciar(const std::vector<std::string>& args) {
  for (const auto& v : contexto().ventanas) {
    auto r = hacer_crear_ventana(v);
    if (!r) return r;
  }
  // A non-negative `escucha_` is a listening descriptor, which servir_instancias hands to a
  // runtime task.
  if (escucha_ >= 0) servir_instancias();
  for (int s : {SIGTERM, SIGINT, SIGHUP}) senales_.push_back(g_unix_signal_add(s, al_senal_cb, nullptr));
  preparar();
  // Deep links are handled from the main loop once it runs, after start-up has finished.
  publicar([this, args] { deep_links(args); });
  return {};
}

int Aplicacion::bucle() {
  // When hacer_salir already ran during start-up, the loop is skipped and the stored exit status
  // is returned.
  if (!saliendo_) g_main_loop_run(static_cast<GMainLoop*>(bucle_));
  cerrar_escucha();
  return estado_salida_;
}

// Pending events are drained before each test, so `listo` is checked at least once even with a
// zero `limite`. Between checks it sleeps 2 ms.
bool Aplicacion::esperar(const std::function<bool()>& listo, std::chrono::milliseconds limite) {
  const auto fin = Reloj::now() + limite;
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (listo()) return true;
    if (Reloj::now() >= fin) return false;
    g_usleep(2000);
  }
}

bool Aplicacion::en_hilo_principal() const { return std::this_thread::get_id() == hilo_principal_; }

Instante Aplicacion::ahora() { return Reloj::now(); }

asio::awaitable<void> Aplicacion::dormir(Duracion d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  // A timer error, such as cancellation, is ignored; the coroutine returns either way.
  auto [ec] = co_await t.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  (void)ec;
}

// Runs `f` once on the main loop at default priority, and only while this instance is still the
// current one. The destroy notify frees the job whether it ran or not.
void Aplicacion::publicar(std::function<void()> f) {
  struct Trabajo {
    Aplicacion* app;
    std::function<void()> f;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* t = static_cast<Trabajo*>(p);
        if (la_actual.load() == t->app) t->f();
        return G_SOURCE_REMOVE;
      },
      new Trabajo{this, std::move(f)}, [](gpointer p) { delete static_cast<Trabajo*>(p); });
}

void Aplicacion::hacer_tema(std::optional<Tema> tema) {
  // GTK keeps one appearance per display: every window follows it.
  gboolean oscuro = tema ? *tema == Tema::Oscuro : tema_inicial_oscuro_;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", oscuro, nullptr);
}

std::optional<Json> Aplicacion::hacer_info_so(std::string_view dato) { return servicios::info_so(dato); }

Llavero& Aplicacion::llavero() { return llavero_; }

// ---- services

Res<> Aplicacion::hacer_abrir_url(const std::string& url) { return servicios::abrir_url(url); }
Res<> Aplicacion::hacer_mostrar_en_carpeta(const std::string& ruta) { return servicios::mostrar_en_carpeta(ruta); }
Res<> Aplicacion::hacer_abrir_ruta(const std::string& ruta) { return servicios::abrir_ruta(ruta); }

void Aplicacion::hacer_salir(int estado) {
  // Only the first call sets the exit status; later ones change nothing.
  if (saliendo_) return;
  saliendo_ = true;
  estado_salida_ = estado;
  g_main_loop_quit(static_cast<GMainLoop*>(bucle_));
}

// The first configured window counts as the main one. Its close is requested so listeners run, and
// it is then destroyed if still present, whatever they decided.
void Aplicacion::terminar_por_senal() {
  if (!contexto().ventanas.empty()) {
    const std::string principal = contexto().ventanas.front().etiqueta;
    if (auto i = ventanas_.find(principal); i != ventanas_.end()) {
      (void)al_pedir_cierre(principal);  // its close listeners run; the signal ends the program all the same
      if (auto j = ventanas_.find(principal); j != ventanas_.end()) gtk_window_destroy(j->second->ventana);
    }
  }
  hacer_salir(0);
}

Res<> Aplicacion::hacer_reiniciar() {
  cerrar_escucha();
  std::string e = servicios::reiniciar();  // returns only when the program could not be started again
  // An empty message from servicios::reiniciar becomes "cannot restart".
  return std::unexpected(Error{e.empty() ? std::string("cannot restart") : e});
}

void Aplicacion::deep_links(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (servicios::es_enlace(a, contexto().esquema)) recibir_enlaces({a});
  }
}

void Aplicacion::segunda_llegada(std::vector<std::string> args, std::string cwd) {
  // On a runtime thread: the program's callback, then the links on the main thread.
  segundo_arranque(args, std::move(cwd));
  en_principal([this, args = std::move(args)] { deep_links(args); });
}

void Aplicacion::servir_instancias() {
  lanzar(servicios::servir_instancias(*this, escucha_));
  // -2 marks the descriptor as handed over, so it is neither negative-unused nor served twice.
  escucha_ = -2;  // owned by the runtime task now
}

void Aplicacion::cerrar_escucha() {
  // Clearing the path makes the call idempotent: the destructor, bucle and hacer_reiniciar can all
  // call it.
  if (!ruta_escucha_.empty()) {
    servicios::soltar_instancia(ruta_escucha_);
    ruta_escucha_.clear();
  }
}

}  // namespace shell::gtk
