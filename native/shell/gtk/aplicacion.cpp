#include "../confianza.hpp"
#include "base/url.hpp"
#include "esquema.hpp"
#include "fondo.hpp"
#include "gtk.hpp"
#include "servicios.hpp"

#include "../mensaje.hpp"
#include "../politica.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace shell::gtk {

extern const char* const kPaginaJs;  // pagina.js, compiled in

namespace {

std::atomic<Aplicacion*> la_actual{nullptr};

constexpr const char* kCanal = "kestrova";

std::string texto_json(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A reply of the page bridge; answered once on the main thread, released there if never answered.
struct Respuesta {
  Respuesta(WebKitScriptMessageReply* r, JSCContext* c) : respuesta(r), contexto(c) {}
  Respuesta(const Respuesta&) = delete;
  Respuesta& operator=(const Respuesta&) = delete;
  WebKitScriptMessageReply* respuesta;
  JSCContext* contexto;
  ~Respuesta() {
    if (!respuesta) return;
    auto* par = new std::pair<WebKitScriptMessageReply*, JSCContext*>(respuesta, contexto);
    g_idle_add(
        [](gpointer p) -> gboolean {
          auto* par = static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(p);
          webkit_script_message_reply_return_error_message(par->first, "call abandoned");
          webkit_script_message_reply_unref(par->first);
          g_object_unref(par->second);
          delete par;
          return G_SOURCE_REMOVE;
        },
        par);
  }
};

}  // namespace

struct Aplicacion::Ventana {
  std::string etiqueta;
  GtkWindow* ventana = nullptr;
  GtkOverlay* capa = nullptr;
  std::vector<OyenteVentana> oyentes;
};

struct Aplicacion::Vista {
  Aplicacion* app = nullptr;
  std::string etiqueta;
  std::string ventana;
  WebKitWebView* vista = nullptr;
  WebKitUserContentManager* contenido = nullptr;
  bool principal = false;  // the window's own web view
  bool de_app = false;     // gets the bridge and the page runtime
  Rect zona;
  Manejadores manejadores;
  std::map<std::string, int> suscripciones;  // event → page subscriptions
  politica::Navegaciones navegaciones;
  bool reintento_tls = false;      // a load that failed on TLS is being made again
  bool fondo_provisional = false;  // the given colour stands until the first document commits
  std::string mostrada;            // the last URL the view showed
  // While a load of the page's own is provisional (it may yet be refused), the page still shown.
  std::optional<std::string> anterior;
};

// ---- GTK and WebKit callbacks

namespace {

Aplicacion::Vista* como_vista(gpointer p) { return static_cast<Aplicacion::Vista*>(p); }

gboolean al_cerrar_cb(GtkWindow* w, gpointer) {
  auto* app = Aplicacion::actual();
  const char* e = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "kestrova-etiqueta"));
  if (!app || !e) return FALSE;
  return app->al_pedir_cierre(e) ? FALSE : TRUE;
}

void al_destruir_cb(GtkWidget* w, gpointer) {
  auto* app = Aplicacion::actual();
  const char* e = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "kestrova-etiqueta"));
  if (app && e) app->al_destruir_ventana(e);
}

gboolean al_posicionar_cb(GtkOverlay*, GtkWidget* hijo, GdkRectangle* zona, gpointer) {
  auto* app = Aplicacion::actual();
  auto* v = app ? app->vista_de(hijo) : nullptr;
  if (!v) return FALSE;
  const int escala = std::max(1, gtk_widget_get_scale_factor(hijo));
  zona->x = static_cast<int>(v->zona.x / escala);
  zona->y = static_cast<int>(v->zona.y / escala);
  zona->width = std::max(1, static_cast<int>(v->zona.ancho / escala));
  zona->height = std::max(1, static_cast<int>(v->zona.alto / escala));
  return TRUE;
}

gboolean al_mensaje_cb(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* respuesta,
                       gpointer datos) {
  auto* v = como_vista(datos);
  // The page sends its call as JSON text.
  std::string texto;
  if (jsc_value_is_string(valor)) {
    char* t = jsc_value_to_string(valor);
    texto = t ? t : "";
    g_free(t);
  }
  v->app->al_mensaje(*v, texto, respuesta, jsc_value_get_context(valor));
  return TRUE;
}

gboolean al_decidir_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo, gpointer datos) {
  auto* v = como_vista(datos);
  return v->app->al_decidir(*v, decision, static_cast<int>(tipo)) ? TRUE : FALSE;
}

GtkWidget* al_crear_cb(WebKitWebView*, WebKitNavigationAction* accion, gpointer datos) {
  auto* v = como_vista(datos);
  WebKitURIRequest* pedido = webkit_navigation_action_get_request(accion);
  const char* uri = pedido ? webkit_uri_request_get_uri(pedido) : nullptr;
  politica::nueva_ventana(v->manejadores, uri ? uri : "", webkit_navigation_action_is_user_gesture(accion));
  return nullptr;  // new windows are always denied
}

gboolean al_fallar_tls_cb(WebKitWebView*, char* uri, GTlsCertificate* certificado, GTlsCertificateFlags,
                          gpointer datos) {
  auto* v = como_vista(datos);
  return v->app->al_fallar_tls(*v, uri, certificado) ? TRUE : FALSE;
}

// An application page keeps only the editing actions; product views keep the engine's menu (its "open
// in a new window" entries raise "create", which goes to the new-window handler).
gboolean al_menu_cb(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer datos) {
  if (!como_vista(datos)->de_app) return FALSE;
  return podar_menu_contextual(menu) ? FALSE : TRUE;
}

// The window's own key handling runs first (capture phase), wherever the focus is.
gboolean al_pulsar_cb(GtkEventControllerKey* control, guint keyval, guint, GdkModifierType estado, gpointer) {
  auto* app = Aplicacion::actual();
  GtkWidget* ventana = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(control));
  return app && app->al_pulsar(ventana, keyval, estado) ? TRUE : FALSE;
}

gboolean al_senal_cb(gpointer) {
  if (auto* app = Aplicacion::actual()) app->terminar_por_senal();
  return G_SOURCE_CONTINUE;
}

void al_cargar_cb(WebKitWebView*, WebKitLoadEvent evento, gpointer datos) {
  auto* v = como_vista(datos);
  v->app->al_cambiar_carga(*v, static_cast<int>(evento));
}

void al_terminar_proceso_cb(WebKitWebView*, WebKitWebProcessTerminationReason motivo, gpointer datos) {
  auto* v = como_vista(datos);
  const char* texto = motivo == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : motivo == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded memory limit"
                                                                           : "terminated by the application";
  v->app->al_proceso_terminado(v->etiqueta, texto, v->mostrada);
}

// The engine forgets the view's URL when its process ends: the last one it showed is kept here.
void al_cambiar_uri_cb(WebKitWebView* w, GParamSpec*, gpointer datos) {
  const char* u = webkit_web_view_get_uri(w);
  if (u && *u) como_vista(datos)->mostrada = u;
}

gboolean al_fallar_carga_cb(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer datos) {
  auto* v = como_vista(datos);
  return v->app->al_fallar_carga(*v, uri, error) ? TRUE : FALSE;
}

void al_descargar_cb(WebKitNetworkSession*, WebKitDownload* descarga, gpointer) {
  if (auto* app = Aplicacion::actual()) app->al_descargar(descarga);
}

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
  GBytes* bytes = g_bytes_new_take(n ? g_memdup2(r.cuerpo.data(), n) : nullptr, n);
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(n));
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

bool podar_menu_contextual(void* m) {
  auto* menu = static_cast<WebKitContextMenu*>(m);
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: break;
      default: webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) > 0;
}

// ---- the application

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

Aplicacion::~Aplicacion() {
  for (unsigned fuente : senales_) g_source_remove(fuente);
  cerrar_escucha();
  // Runtime tasks may wait on the main thread: keep serving it while the runtime stops.
  std::atomic<bool> detenido{false};
  std::thread t([&] {
    detener_runtime();
    detenido = true;
  });
  while (!detenido) g_main_context_iteration(nullptr, FALSE);
  t.join();
  saliendo_ = true;
  while (!ventanas_.empty()) {
    GtkWindow* w = ventanas_.begin()->second->ventana;
    gtk_window_destroy(w);  // its destroy handler drops the records
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  Aplicacion* yo = this;
  la_actual.compare_exchange_strong(yo, nullptr);
  g_signal_handlers_disconnect_by_func(sesion_, reinterpret_cast<gpointer>(al_descargar_cb), nullptr);
  g_object_unref(sesion_);
  g_main_loop_unref(static_cast<GMainLoop*>(bucle_));
}

Aplicacion* Aplicacion::actual() { return la_actual; }

Res<> Aplicacion::iniciar(const std::vector<std::string>& args) {
  for (const auto& v : contexto().ventanas) {
    auto r = hacer_crear_ventana(v);
    if (!r) return r;
  }
  if (escucha_ >= 0) servir_instancias();
  for (int s : {SIGTERM, SIGINT, SIGHUP}) senales_.push_back(g_unix_signal_add(s, al_senal_cb, nullptr));
  preparar();
  publicar([this, args] { deep_links(args); });
  return {};
}

int Aplicacion::bucle() {
  if (!saliendo_) g_main_loop_run(static_cast<GMainLoop*>(bucle_));
  cerrar_escucha();
  return estado_salida_;
}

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
  auto [ec] = co_await t.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  (void)ec;
}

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

// ---- windows

Res<> Aplicacion::hacer_crear_ventana(const EspecVentana& e) {
  if (ventanas_.count(e.etiqueta) || vistas_.count(e.etiqueta))
    return std::unexpected(Error{"a window with label `" + e.etiqueta + "` already exists"});
  auto rec = std::make_unique<Ventana>();
  rec->etiqueta = e.etiqueta;
  rec->ventana = GTK_WINDOW(gtk_window_new());
  g_object_set_data_full(G_OBJECT(rec->ventana), "kestrova-etiqueta", g_strdup(e.etiqueta.c_str()), g_free);
  gtk_window_set_title(rec->ventana, e.titulo.c_str());
  gtk_window_set_default_size(rec->ventana, static_cast<int>(e.ancho), static_cast<int>(e.alto));
  gtk_window_set_icon_name(rec->ventana, "kestrova");
  rec->capa = GTK_OVERLAY(gtk_overlay_new());
  gtk_widget_set_size_request(GTK_WIDGET(rec->capa), static_cast<int>(e.ancho_minimo), static_cast<int>(e.alto_minimo));
  g_signal_connect(rec->capa, "get-child-position", G_CALLBACK(al_posicionar_cb), nullptr);
  gtk_window_set_child(rec->ventana, GTK_WIDGET(rec->capa));
  GtkEventController* teclas = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(teclas, GTK_PHASE_CAPTURE);
  g_signal_connect(teclas, "key-pressed", G_CALLBACK(al_pulsar_cb), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(rec->ventana), teclas);
  g_signal_connect(rec->ventana, "close-request", G_CALLBACK(al_cerrar_cb), nullptr);
  g_signal_connect(rec->ventana, "destroy", G_CALLBACK(al_destruir_cb), nullptr);
  if (e.oyente) rec->oyentes.push_back(e.oyente);
  GtkWindow* w = rec->ventana;
  ventanas_[e.etiqueta] = std::move(rec);

  EspecVista ev{.etiqueta = e.etiqueta,
                .url = url_de_pagina(contexto(), e.pagina),
                .agente = {},
                .zona = {},
                .fondo = std::nullopt,
                .manejadores = e.manejadores};
  Vista* creada = nullptr;
  if (auto r = crear_vista_interna(e.etiqueta, std::move(ev), true, e.propia, &creada); !r) {
    gtk_window_destroy(w);
    return r;
  }
  // A window that may turn translucent starts in the page's canvas colour (see fondo::lienzo).
  if (e.transparente) fondo::lienzo(w, creada->vista);
  if (e.visible) gtk_window_present(w);
  return {};
}

bool Aplicacion::hacer_existe_ventana(const std::string& e) { return ventanas_.count(e) > 0; }

std::vector<std::string> Aplicacion::hacer_ventanas() {
  std::vector<std::string> r;
  for (const auto& [k, v] : ventanas_) r.push_back(k);
  return r;
}

Res<> Aplicacion::hacer_ventana(OpVentana op, const std::string& etiqueta) {
  auto i = ventanas_.find(etiqueta);
  if (i == ventanas_.end()) return std::unexpected(no_hay_ventana(etiqueta));
  GtkWindow* w = i->second->ventana;
  switch (op) {
    case OpVentana::Desminimizar: gtk_window_unminimize(w); break;
    case OpVentana::Mostrar: gtk_widget_set_visible(GTK_WIDGET(w), TRUE); break;
    case OpVentana::Ocultar: gtk_widget_set_visible(GTK_WIDGET(w), FALSE); break;
    case OpVentana::Enfocar: gtk_window_present(w); break;
    case OpVentana::Destruir: gtk_window_destroy(w); break;
  }
  return {};
}

void Aplicacion::hacer_al_evento_de_ventana(const std::string& etiqueta, OyenteVentana oyente) {
  auto i = ventanas_.find(etiqueta);
  if (i != ventanas_.end()) i->second->oyentes.push_back(std::move(oyente));
}

Res<> Aplicacion::hacer_ventana_fondo(const std::string& etiqueta, std::optional<bool> oscuro) {
  auto i = ventanas_.find(etiqueta);
  if (i == ventanas_.end()) return std::unexpected(Error{"no window with label `" + etiqueta + "`"});
  auto v = vistas_.find(etiqueta);
  return fondo::aplicar(i->second->ventana, v != vistas_.end() ? v->second->vista : nullptr, oscuro);
}

bool Aplicacion::al_pedir_cierre(const std::string& etiqueta) {
  auto i = ventanas_.find(etiqueta);
  if (i == ventanas_.end()) return true;
  EventoVentana ev{.tipo = TipoEventoVentana::PeticionDeCierre};
  auto oyentes = i->second->oyentes;
  for (auto& o : oyentes) o(ev);
  return !ev.impedir_cierre;
}

void Aplicacion::al_destruir_ventana(const std::string& etiqueta) {
  auto i = ventanas_.find(etiqueta);
  if (i == ventanas_.end()) return;
  auto rec = std::move(i->second);
  ventanas_.erase(i);
  std::vector<std::string> suyas;
  for (const auto& [k, v] : vistas_)
    if (v->ventana == etiqueta) suyas.push_back(k);
  for (const auto& k : suyas) quitar_vista(k);
  EventoVentana ev{.tipo = TipoEventoVentana::Destruida};
  for (auto& o : rec->oyentes) o(ev);
  if (ventanas_.empty() && !saliendo_) hacer_salir(0);
}

bool Aplicacion::al_pulsar(void* ventana, unsigned keyval, unsigned estado) {
  Vista* v = nullptr;
  for (GtkWidget* w = gtk_root_get_focus(GTK_ROOT(ventana)); w && !v; w = gtk_widget_get_parent(w)) v = vista_de(w);
  if (!v || v->principal) return false;
  const gunichar c = gdk_keyval_to_unicode(keyval);
  if (c == 0 || g_unichar_iscntrl(c)) return false;
  char utf8[8];
  const int n = g_unichar_to_utf8(c, utf8);
  const Tecla t{.clave = std::string(utf8, static_cast<std::size_t>(n)),
                .ctrl = (estado & GDK_CONTROL_MASK) != 0,
                .alt = (estado & GDK_ALT_MASK) != 0,
                .shift = (estado & GDK_SHIFT_MASK) != 0,
                .meta = (estado & (GDK_META_MASK | GDK_SUPER_MASK)) != 0};
  return tecla_en_vista_hija(v->ventana, t);
}

// ---- web views

Res<> Aplicacion::crear_vista_interna(const std::string& ventana, EspecVista e, bool principal, bool propia,
                                      Vista** creada) {
  auto iv = ventanas_.find(ventana);
  if (iv == ventanas_.end()) return std::unexpected(no_hay_ventana(ventana));
  if (vistas_.count(e.etiqueta) || (!principal && ventanas_.count(e.etiqueta)))
    return std::unexpected(Error{"a webview with label `" + e.etiqueta + "` already exists"});
  auto v = std::make_unique<Vista>();
  v->app = this;
  v->etiqueta = e.etiqueta;
  v->ventana = ventana;
  v->principal = principal;
  v->navegaciones.de_ventana = principal;
  v->de_app = principal && propia;
  v->zona = e.zona;
  v->manejadores = std::move(e.manejadores);
  v->contenido = webkit_user_content_manager_new();
  if (v->de_app) {
    webkit_user_content_manager_register_script_message_handler_with_reply(v->contenido, kCanal, nullptr);
    g_signal_connect(v->contenido, "script-message-with-reply-received::kestrova", G_CALLBACK(al_mensaje_cb), v.get());
    WebKitUserScript* guion = webkit_user_script_new(kPaginaJs, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(v->contenido, guion);
    webkit_user_script_unref(guion);
  }
  WebKitSettings* ajustes = webkit_settings_new();
  if (!e.agente.empty()) webkit_settings_set_user_agent(ajustes, e.agente.c_str());
  v->vista = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", sesion_, "user-content-manager",
                                          v->contenido, "settings", ajustes, nullptr));
  g_object_unref(ajustes);
  g_object_ref_sink(v->vista);
  g_object_set_data(G_OBJECT(v->vista), "kestrova-vista", v.get());
  if (e.fondo) {
    GdkRGBA c{static_cast<float>(e.fondo->r / 255.0), static_cast<float>(e.fondo->g / 255.0),
              static_cast<float>(e.fondo->b / 255.0), static_cast<float>(e.fondo->a / 255.0)};
    webkit_web_view_set_background_color(v->vista, &c);
    v->fondo_provisional = !principal;
  }
  g_signal_connect(v->vista, "decide-policy", G_CALLBACK(al_decidir_cb), v.get());
  g_signal_connect(v->vista, "create", G_CALLBACK(al_crear_cb), v.get());
  g_signal_connect(v->vista, "load-changed", G_CALLBACK(al_cargar_cb), v.get());
  g_signal_connect(v->vista, "load-failed", G_CALLBACK(al_fallar_carga_cb), v.get());
  g_signal_connect(v->vista, "context-menu", G_CALLBACK(al_menu_cb), v.get());
  g_signal_connect(v->vista, "web-process-terminated", G_CALLBACK(al_terminar_proceso_cb), v.get());
  g_signal_connect(v->vista, "notify::uri", G_CALLBACK(al_cambiar_uri_cb), v.get());
  if (!principal) g_signal_connect(v->vista, "load-failed-with-tls-errors", G_CALLBACK(al_fallar_tls_cb), v.get());
  if (principal) {
    gtk_widget_set_hexpand(GTK_WIDGET(v->vista), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(v->vista), TRUE);
    gtk_overlay_set_child(iv->second->capa, GTK_WIDGET(v->vista));
  } else {
    gtk_overlay_add_overlay(iv->second->capa, GTK_WIDGET(v->vista));
  }
  Vista* p = v.get();
  vistas_[e.etiqueta] = std::move(v);
  p->navegaciones.permitida = e.url;
  webkit_web_view_load_uri(p->vista, e.url.c_str());
  if (creada) *creada = p;
  return {};
}

Res<> Aplicacion::hacer_crear_vista(const std::string& ventana, EspecVista espec) {
  return crear_vista_interna(ventana, std::move(espec), false, false, nullptr);
}

void Aplicacion::quitar_vista(const std::string& etiqueta) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return;
  std::unique_ptr<Vista> v = std::move(i->second);
  vistas_.erase(i);
  g_signal_handlers_disconnect_by_data(v->vista, v.get());
  g_signal_handlers_disconnect_by_data(v->contenido, v.get());
  g_object_set_data(G_OBJECT(v->vista), "kestrova-vista", nullptr);
  if (v->de_app) webkit_user_content_manager_unregister_script_message_handler(v->contenido, kCanal, nullptr);
  if (!v->principal) {
    if (auto w = ventanas_.find(v->ventana); w != ventanas_.end())
      gtk_overlay_remove_overlay(w->second->capa, GTK_WIDGET(v->vista));
  }
  webkit_web_view_try_close(v->vista);
  g_object_unref(v->vista);
  g_object_unref(v->contenido);
}

Aplicacion::Vista* Aplicacion::vista_de(void* widget) {
  return static_cast<Vista*>(g_object_get_data(G_OBJECT(widget), "kestrova-vista"));
}

bool Aplicacion::hacer_existe_vista(const std::string& e) { return vistas_.count(e) > 0; }

std::vector<std::string> Aplicacion::hacer_vistas() {
  std::vector<std::string> r;
  for (const auto& [k, v] : vistas_) r.push_back(k);
  return r;
}

Res<> Aplicacion::hacer_vista(OpVista op, const std::string& etiqueta) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  Vista& v = *i->second;
  GtkWidget* w = GTK_WIDGET(v.vista);
  switch (op) {
    case OpVista::Mostrar: gtk_widget_set_visible(w, TRUE); break;
    case OpVista::Ocultar: gtk_widget_set_visible(w, FALSE); break;
    case OpVista::Enfocar:
      // The keyboard reaches a view only in the active window: its window comes to the front first.
      if (auto w2 = ventanas_.find(v.ventana); w2 != ventanas_.end()) gtk_window_present(w2->second->ventana);
      gtk_widget_grab_focus(w);
      break;
    case OpVista::Recargar: webkit_web_view_reload(v.vista); break;
    case OpVista::BorrarDatos: return std::unexpected(Error{"clearing browsing data answers when it ends"});
    case OpVista::Cerrar:
      if (v.principal) {
        if (auto w2 = ventanas_.find(v.ventana); w2 != ventanas_.end()) gtk_window_destroy(w2->second->ventana);
      } else {
        quitar_vista(etiqueta);
      }
      break;
  }
  return {};
}

Res<> Aplicacion::hacer_vista_mover(const std::string& etiqueta, int64_t x, int64_t y) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  i->second->zona.x = x;
  i->second->zona.y = y;
  gtk_widget_queue_allocate(GTK_WIDGET(ventanas_.at(i->second->ventana)->capa));
  return {};
}

Res<> Aplicacion::hacer_vista_redimensionar(const std::string& etiqueta, int64_t ancho, int64_t alto) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  i->second->zona.ancho = ancho;
  i->second->zona.alto = alto;
  gtk_widget_queue_allocate(GTK_WIDGET(ventanas_.at(i->second->ventana)->capa));
  return {};
}

Res<> Aplicacion::hacer_vista_zoom(const std::string& etiqueta, double factor) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  webkit_web_view_set_zoom_level(i->second->vista, factor);
  return {};
}

Res<> Aplicacion::hacer_vista_navegar(const std::string& etiqueta, const std::string& url) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  i->second->navegaciones.permitida = url;
  webkit_web_view_load_uri(i->second->vista, url.c_str());
  return {};
}

Res<> Aplicacion::hacer_vista_evaluar(const std::string& etiqueta, const std::string& js) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  webkit_web_view_evaluate_javascript(i->second->vista, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

Res<std::string> Aplicacion::hacer_vista_url(const std::string& etiqueta) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  if (i->second->anterior) return *i->second->anterior;
  const char* u = webkit_web_view_get_uri(i->second->vista);
  return std::string(u ? u : "");
}

void Aplicacion::hacer_vista_borrar_datos(const std::string& etiqueta, std::function<void(Res<>)> fin) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) {
    fin(std::unexpected(no_hay_vista(etiqueta)));
    return;
  }
  using Fin = std::function<void(Res<>)>;
  WebKitWebsiteDataManager* datos =
      webkit_network_session_get_website_data_manager(webkit_web_view_get_network_session(i->second->vista));
  webkit_website_data_manager_clear(
      datos, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* o, GAsyncResult* res, gpointer p) {
        std::unique_ptr<Fin> f(static_cast<Fin*>(p));
        GError* e = nullptr;
        if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(o), res, &e)) {
          (*f)({});
          return;
        }
        std::string t = e ? e->message : "clearing browsing data failed";
        if (e) g_error_free(e);
        (*f)(std::unexpected(Error{t}));
      },
      new Fin(std::move(fin)));
}

void Aplicacion::evaluar_con_resultado(const std::string& etiqueta, const std::string& js,
                                       std::function<void(bool, std::string)> fin) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) {
    fin(false, "webview not found: " + etiqueta);
    return;
  }
  using Fin = std::function<void(bool, std::string)>;
  webkit_web_view_evaluate_javascript(
      i->second->vista, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
      [](GObject* o, GAsyncResult* res, gpointer p) {
        std::unique_ptr<Fin> f(static_cast<Fin*>(p));
        GError* e = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(o), res, &e);
        if (!v) {
          std::string t = e ? e->message : "evaluation failed";
          if (e) g_error_free(e);
          (*f)(false, t);
          return;
        }
        char* json = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
        std::string t = json ? json : "null";
        g_free(json);
        g_object_unref(v);
        (*f)(true, t);
      },
      new Fin(std::move(fin)));
}

std::optional<Rect> Aplicacion::asignacion(const std::string& etiqueta) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::nullopt;
  graphene_rect_t r;
  GtkWidget* w = GTK_WIDGET(i->second->vista);
  GtkWidget* capa = GTK_WIDGET(ventanas_.at(i->second->ventana)->capa);
  if (!gtk_widget_compute_bounds(w, capa, &r)) return std::nullopt;
  return Rect{static_cast<int64_t>(r.origin.x), static_cast<int64_t>(r.origin.y), static_cast<int64_t>(r.size.width),
              static_cast<int64_t>(r.size.height)};
}

std::optional<bool> Aplicacion::visible(const std::string& etiqueta) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::nullopt;
  return gtk_widget_is_visible(GTK_WIDGET(i->second->vista)) != FALSE;
}

std::optional<double> Aplicacion::zoom(const std::string& etiqueta) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::nullopt;
  return webkit_web_view_get_zoom_level(i->second->vista);
}

// ---- handlers of web views

namespace {

// A response that the engine saves rather than shows: the download handler decides it.
bool es_descarga(WebKitResponsePolicyDecision* r) {
  if (!webkit_response_policy_decision_is_mime_type_supported(r)) return true;
  WebKitURIResponse* respuesta = webkit_response_policy_decision_get_response(r);
  SoupMessageHeaders* cabeceras = respuesta ? webkit_uri_response_get_http_headers(respuesta) : nullptr;
  char* disposicion = nullptr;
  if (!cabeceras || !soup_message_headers_get_content_disposition(cabeceras, &disposicion, nullptr)) return false;
  const bool adjunto = disposicion && g_ascii_strcasecmp(disposicion, "attachment") == 0;
  g_free(disposicion);
  return adjunto;
}

}  // namespace

bool Aplicacion::al_decidir(Vista& v, void* d, int tipo) {
  auto* decision = static_cast<WebKitPolicyDecision*>(d);
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The main frame's document, after its redirects, before any of it is shown.
    auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(r) || es_descarga(r)) return false;
    WebKitURIResponse* respuesta = webkit_response_policy_decision_get_response(r);
    const char* u = respuesta ? webkit_uri_response_get_uri(respuesta) : nullptr;
    if (politica::carga_principal(v.navegaciones, v.manejadores, u ? u : "")) return false;
    webkit_policy_decision_ignore(decision);  // stops the load; the view stays on its page
    return true;
  }
  WebKitNavigationAction* accion =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* pedido = webkit_navigation_action_get_request(accion);
  const std::string url = pedido && webkit_uri_request_get_uri(pedido) ? webkit_uri_request_get_uri(pedido) : "";
  const bool gesto = webkit_navigation_action_is_user_gesture(accion);
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    politica::nueva_ventana(v.manejadores, url, gesto);
    webkit_policy_decision_ignore(decision);
    return true;
  }
  if (politica::navegacion(contexto(), v.navegaciones, v.manejadores, url, gesto)) return false;
  webkit_policy_decision_ignore(decision);
  return true;
}

void Aplicacion::al_cambiar_carga(Vista& v, int evento) {
  if (evento == WEBKIT_LOAD_COMMITTED) {
    v.suscripciones.clear();  // a new document: its listeners start afresh
    politica::documento_nuevo(v.navegaciones);
    v.anterior.reset();
    olvidar_pagina(v.etiqueta);
    if (std::exchange(v.fondo_provisional, false)) {
      // A page is drawn as a browser draws it: where it paints no background, the engine's own canvas.
      const GdkRGBA blanco{1, 1, 1, 1};
      webkit_web_view_set_background_color(v.vista, &blanco);
    }
    if (v.principal) notificar(std::string(kDocumentoNuevo), texto_json(Json(v.etiqueta)));
    return;
  }
  // A load that the page started reports its target only once redirected; until it commits (or is
  // refused) the page shown is still the one before.
  if (evento == WEBKIT_LOAD_STARTED && !v.principal) {
    const char* u = webkit_web_view_get_uri(v.vista);
    if (u && v.navegaciones.permitida != u) v.anterior = u;
  }
  if (evento == WEBKIT_LOAD_FINISHED) v.anterior.reset();
  if (evento != WEBKIT_LOAD_STARTED && evento != WEBKIT_LOAD_FINISHED) return;
  if (evento == WEBKIT_LOAD_FINISHED && std::exchange(v.reintento_tls, false)) return;
  const char* u = webkit_web_view_get_uri(v.vista);
  Carga c{.url = u ? u : "", .terminada = evento == WEBKIT_LOAD_FINISHED};
  if (c.terminada && v.de_app) servicios::al_cargar_principal();
  if (v.manejadores.carga) {
    auto f = v.manejadores.carga;
    f(c);
  }
}

bool Aplicacion::al_fallar_carga(Vista& v, const char* uri, const void* e) {
  const auto* error = static_cast<const GError*>(e);
  // A load that was stopped (refused, replaced, turned into a download) shows nothing.
  if (!error || error->domain == WEBKIT_POLICY_ERROR ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return false;
  // The engine would show its error page for a page that did not answer: the rules decide that load as
  // one that answered; refused, the view stays on its page.
  return !politica::carga_principal(v.navegaciones, v.manejadores, uri ? uri : "");
}

bool Aplicacion::al_fallar_tls(Vista& v, const char* uri, void* c) {
  auto* certificado = static_cast<GTlsCertificate*>(c);
  auto archivo = uri ? shell::autoridad_de_prueba_para(uri) : std::nullopt;
  if (!archivo) return false;
  GList* autoridades = g_tls_certificate_list_new_from_file(archivo->c_str(), nullptr);
  bool emitido = false;
  for (GList* i = autoridades; i && !emitido; i = i->next)
    emitido = g_tls_certificate_verify(certificado, nullptr, G_TLS_CERTIFICATE(i->data)) == 0;
  g_list_free_full(autoridades, g_object_unref);
  if (!emitido) return false;
  // Every loopback name, an IPv6 one with and without brackets: the page's frames may use another one.
  for (const char* host : {"127.0.0.1", "[::1]", "::1", "localhost"})
    webkit_network_session_allow_tls_certificate_for_host(static_cast<WebKitNetworkSession*>(sesion_), certificado,
                                                          host);
  v.reintento_tls = true;  // the failed load's end is not a page load
  webkit_web_view_load_uri(v.vista, uri);
  return true;
}

namespace {

struct Seguimiento {
  uint64_t id = 0;  // names the download to the handlers
  std::string etiqueta;
  std::string url;
  bool fallida = false;
  bool rechazada = false;  // refused before it started: its end is not reported
  std::optional<std::string> ruta;
};

void rechazar(WebKitDownload* dl, Seguimiento* s) {
  s->rechazada = true;
  webkit_download_cancel(dl);
}

gboolean al_decidir_destino_cb(WebKitDownload* dl, const char* sugerido, gpointer p) {
  auto* s = static_cast<Seguimiento*>(p);
  auto* app = Aplicacion::actual();
  if (!app) {
    rechazar(dl, s);
    return TRUE;
  }
  std::string nombre = sugerido && *sugerido ? sugerido : "descarga";
  if (auto barra = nombre.rfind('/'); barra != std::string::npos) nombre = nombre.substr(barra + 1);
  PeticionDescarga pd{.url = s->url, .destino = app->carpetas().descargas + "/" + nombre, .id = s->id};
  if (!app->al_pedir_descarga(s->etiqueta, pd) || pd.destino.empty()) {
    rechazar(dl, s);
    return TRUE;
  }
  // Never over an existing file. WebKit, refused the overwrite, would fail the download and then delete
  // the file at its destination, so a taken destination fails the download before it gets one.
  struct stat st;
  if (lstat(pd.destino.c_str(), &st) == 0) {
    s->fallida = true;
    webkit_download_cancel(dl);
    return TRUE;
  }
  s->ruta = pd.destino;
  webkit_download_set_allow_overwrite(dl, FALSE);
  webkit_download_set_destination(dl, pd.destino.c_str());
  return TRUE;
}

void al_fallar_descarga_cb(WebKitDownload*, GError*, gpointer p) { static_cast<Seguimiento*>(p)->fallida = true; }

void al_terminar_descarga_cb(WebKitDownload*, gpointer p) {
  auto* s = static_cast<Seguimiento*>(p);
  if (s->rechazada) return;
  if (auto* app = Aplicacion::actual())
    app->al_terminar_descarga(
        s->etiqueta,
        FinDescarga{.url = s->url, .ruta = s->fallida ? std::nullopt : s->ruta, .ok = !s->fallida, .id = s->id});
}

}  // namespace

void Aplicacion::al_descargar(void* d) {
  auto* descarga = static_cast<WebKitDownload*>(d);
  WebKitWebView* wv = webkit_download_get_web_view(descarga);
  Vista* v = wv ? vista_de(wv) : nullptr;
  if (!v) {
    // Not from one of our web views: nothing decides where it would go, so it does not happen.
    webkit_download_cancel(descarga);
    return;
  }
  static uint64_t ultima = 0;  // main thread only
  auto* s = new Seguimiento{
      .id = ++ultima, .etiqueta = v->etiqueta, .url = "", .fallida = false, .rechazada = false, .ruta = std::nullopt};
  WebKitURIRequest* pedido = webkit_download_get_request(descarga);
  if (pedido && webkit_uri_request_get_uri(pedido)) s->url = webkit_uri_request_get_uri(pedido);
  g_object_set_data_full(G_OBJECT(descarga), "kestrova-descarga", s,
                         [](gpointer p) { delete static_cast<Seguimiento*>(p); });
  g_signal_connect(descarga, "decide-destination", G_CALLBACK(al_decidir_destino_cb), s);
  g_signal_connect(descarga, "failed", G_CALLBACK(al_fallar_descarga_cb), s);
  g_signal_connect(descarga, "finished", G_CALLBACK(al_terminar_descarga_cb), s);
}

bool Aplicacion::al_pedir_descarga(const std::string& etiqueta, PeticionDescarga& pd) {
  auto i = vistas_.find(etiqueta);
  // Only a web view with a download handler (a product view) ever saves a download.
  if (i == vistas_.end() || !i->second->manejadores.descarga) return false;
  auto f = i->second->manejadores.descarga;
  return f(pd);
}

void Aplicacion::al_terminar_descarga(const std::string& etiqueta, const FinDescarga& fin) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end() || !i->second->manejadores.fin_descarga) return;
  auto f = i->second->manejadores.fin_descarga;
  f(fin);
}

// ---- the bridge

void Aplicacion::al_mensaje(Vista& v, const std::string& json, void* r, void* ctx) {
  auto* respuesta = static_cast<WebKitScriptMessageReply*>(r);
  auto m = leer_mensaje(json);
  if (!m) {
    webkit_script_message_reply_return_error_message(respuesta, "malformed bridge call");
    return;
  }
  auto pendiente = std::make_shared<Respuesta>(webkit_script_message_reply_ref(respuesta),
                                               JSC_CONTEXT(g_object_ref(static_cast<JSCContext*>(ctx))));
  const char* pagina = webkit_web_view_get_uri(v.vista);
  Llamada ll{
      .nombre = std::move(m->nombre),
      .args = std::move(m->args),
      .repetidas = std::move(m->repetidas),
      .ventana = v.ventana,
      .vista = v.etiqueta,
      .pagina = pagina ? pagina : "",
      .respondedor = Respondedor([this, pendiente](bool ok, Json valor) {
        std::string sobre = texto_json(Json{{"ok", ok}, {"valor", std::move(valor)}});
        en_principal([pendiente, sobre = std::move(sobre)] {
          if (!pendiente->respuesta) return;
          // Sent as JSON text: the page parses it, so members keep their order.
          JSCValue* val = jsc_value_new_string(pendiente->contexto, sobre.c_str());
          webkit_script_message_reply_return_value(pendiente->respuesta, val);
          g_object_unref(val);
          webkit_script_message_reply_unref(pendiente->respuesta);
          g_object_unref(pendiente->contexto);
          pendiente->respuesta = nullptr;
        });
      }),
  };
  if (m->profunda) {
    ll.respondedor.fallo(Json(error_de_profundidad(ll.nombre, *m->profunda)));
    return;
  }
  atender(std::move(ll));
}

void Aplicacion::hacer_emitir(const std::string& nombre, const std::string& carga, const std::string* a) {
  const std::string js =
      "window.__kestrova&&window.__kestrova.__entregar(" + texto_json(Json(nombre)) + "," + carga + ")";
  for (const auto& [etiqueta, v] : vistas_) {
    if (!v->de_app || !v->suscripciones.count(nombre)) continue;
    if (a && etiqueta != *a) continue;
    webkit_web_view_evaluate_javascript(v->vista, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

void Aplicacion::hacer_tema(std::optional<Tema> tema) {
  // GTK keeps one appearance per display: every window follows it.
  gboolean oscuro = tema ? *tema == Tema::Oscuro : tema_inicial_oscuro_;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", oscuro, nullptr);
}

bool Aplicacion::hacer_suscribir(const std::string& vista, const std::string& evento, bool alta) {
  auto i = vistas_.find(vista);
  if (i == vistas_.end()) return false;
  auto& s = i->second->suscripciones;
  if (alta)
    ++s[evento];
  else if (auto j = s.find(evento); j != s.end() && --j->second <= 0)
    s.erase(j);
  return true;
}

std::optional<Json> Aplicacion::hacer_info_so(std::string_view dato) { return servicios::info_so(dato); }

bool Aplicacion::hacer_es_vista_propia(const std::string& vista) {
  auto i = vistas_.find(vista);
  return i != vistas_.end() && i->second->de_app;
}

Llavero& Aplicacion::llavero() { return llavero_; }

// ---- services

Res<> Aplicacion::hacer_abrir_url(const std::string& url) { return servicios::abrir_url(url); }
Res<> Aplicacion::hacer_mostrar_en_carpeta(const std::string& ruta) { return servicios::mostrar_en_carpeta(ruta); }
Res<> Aplicacion::hacer_abrir_ruta(const std::string& ruta) { return servicios::abrir_ruta(ruta); }

void Aplicacion::hacer_salir(int estado) {
  if (saliendo_) return;
  saliendo_ = true;
  estado_salida_ = estado;
  g_main_loop_quit(static_cast<GMainLoop*>(bucle_));
}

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
  escucha_ = -2;  // owned by the runtime task now
}

void Aplicacion::cerrar_escucha() {
  if (!ruta_escucha_.empty()) {
    servicios::soltar_instancia(ruta_escucha_);
    ruta_escucha_.clear();
  }
}

}  // namespace shell::gtk
