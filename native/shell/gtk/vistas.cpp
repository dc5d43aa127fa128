// Web views: their creation with the engine's signals, operations, removal and what tests read of them.
#include "base/claves.hpp"
#include "interno.hpp"

namespace shell::gtk {

namespace {

// An application page keeps only the editing actions; product views keep the engine's menu (its "open
// in a new window" entries raise "create", which goes to the new-window handler).
gboolean al_menu_cb(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer datos) {
  // Views other than application pages keep the full engine menu (FALSE). An application page is
  // pruned, and if nothing is left TRUE suppresses the menu entirely.
  if (!como_vista(datos)->de_app) return FALSE;
  return podar_menu_contextual(menu) ? FALSE : TRUE;
}

void al_terminar_proceso_cb(WebKitWebView*, WebKitWebProcessTerminationReason motivo, gpointer datos) {
  auto* v = como_vista(datos);
  // Any reason other than a crash or the memory limit is reported as terminated by the
  // application.
  const char* texto = motivo == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : motivo == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded memory limit"
                                                                           : "terminated by the application";
  // The last URL seen by al_cambiar_uri_cb is passed along, since the engine no longer reports it.
  v->app->al_proceso_terminado(v->etiqueta, texto, v->mostrada);
}

// The engine forgets the view's URL when its process ends: the last one it showed is kept here.
void al_cambiar_uri_cb(WebKitWebView* w, GParamSpec*, gpointer datos) {
  const char* u = webkit_web_view_get_uri(w);
  // Null or empty URIs are skipped, so mostrada keeps the last real address.
  if (u && *u) como_vista(datos)->mostrada = u;
}

}  // namespace

bool podar_menu_contextual(void* m) {
  auto* menu = static_cast<WebKitContextMenu*>(m);
  // The item list is copied because removing items changes the menu's own list during the walk.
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
  // True when at least one editing action survived.
  return webkit_context_menu_get_n_items(menu) > 0;
}

Res<> Aplicacion::crear_vista_interna(const std::string& ventana, EspecVista e, bool principal, bool propia,
                                      Vista** creada) {
  auto iv = ventanas_.find(ventana);
  // The window must already be registered.
  if (iv == ventanas_.end()) return std::unexpected(no_hay_ventana(ventana));
  // A main view reuses its window's label, so only child views must also avoid window labels.
  if (vistas_.count(e.etiqueta) || (!principal && ventanas_.count(e.etiqueta)))
    return std::unexpected(ya_hay_vista(e.etiqueta));
  auto v = std::make_unique<Vista>();
  v->app = this;
  v->etiqueta = e.etiqueta;
  v->ventana = ventana;
  v->principal = principal;
  v->navegaciones.de_ventana = principal;
  // Only a main view marked propia is an application page. Only such pages get the message
  // channel, the injected page script and the pruned context menu.
  v->de_app = principal && propia;
  v->zona = e.zona;
  v->manejadores = std::move(e.manejadores);
  v->contenido = webkit_user_content_manager_new();
  if (v->de_app) {
    webkit_user_content_manager_register_script_message_handler_with_reply(v->contenido, kCanal, nullptr);
    g_signal_connect(v->contenido, "script-message-with-reply-received::kestrova", G_CALLBACK(al_mensaje_cb), v.get());
    // The script is injected into the top frame only, before any page script runs.
    WebKitUserScript* guion = webkit_user_script_new(kPaginaJs, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(v->contenido, guion);
    webkit_user_script_unref(guion);
  }
  WebKitSettings* ajustes = webkit_settings_new();
  if (!e.agente.empty()) webkit_settings_set_user_agent(ajustes, e.agente.c_str());
  // Every view is built on the one shared sesion_. Cookies and stored data are therefore common to
  // all views.
  v->vista = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", sesion_, "user-content-manager",
                                          v->contenido, "settings", ajustes, nullptr));
  g_object_unref(ajustes);
  // Takes ownership of the floating reference, so the view outlives its removal from the overlay.
  // Quitar_vista drops this reference.
  g_object_ref_sink(v->vista);
  // This tag is how vista_de maps a widget back to its record.
  g_object_set_data(G_OBJECT(v->vista), "kestrova-vista", v.get());
  if (e.fondo) {
    // Channels are 0–255 and GDK wants 0–1: 128 becomes about 0.502.
    GdkRGBA c{static_cast<float>(e.fondo->r / 255.0), static_cast<float>(e.fondo->g / 255.0),
              static_cast<float>(e.fondo->b / 255.0), static_cast<float>(e.fondo->a / 255.0)};
    webkit_web_view_set_background_color(v->vista, &c);
    // Only child views mark their background colour as provisional.
    v->fondo_provisional = !principal;
  }
  g_signal_connect(v->vista, "decide-policy", G_CALLBACK(al_decidir_cb), v.get());
  g_signal_connect(v->vista, "create", G_CALLBACK(al_crear_cb), v.get());
  g_signal_connect(v->vista, "load-changed", G_CALLBACK(al_cargar_cb), v.get());
  g_signal_connect(v->vista, "load-failed", G_CALLBACK(al_fallar_carga_cb), v.get());
  g_signal_connect(v->vista, "context-menu", G_CALLBACK(al_menu_cb), v.get());
  g_signal_connect(v->vista, "web-process-terminated", G_CALLBACK(al_terminar_proceso_cb), v.get());
  g_signal_connect(v->vista, "notify::uri", G_CALLBACK(al_cambiar_uri_cb), v.get());
  // Only child views get their own handler for TLS certificate failures.
  if (!principal) g_signal_connect(v->vista, "load-failed-with-tls-errors", G_CALLBACK(al_fallar_tls_cb), v.get());
  if (principal) {
    gtk_widget_set_hexpand(GTK_WIDGET(v->vista), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(v->vista), TRUE);
    // The main view becomes the overlay's sized child and fills the window. Child views are
    // overlays positioned by al_posicionar_cb.
    gtk_overlay_set_child(iv->second->capa, GTK_WIDGET(v->vista));
  } else {
    gtk_overlay_add_overlay(iv->second->capa, GTK_WIDGET(v->vista));
  }
  Vista* p = v.get();
  vistas_[e.etiqueta] = std::move(v);
  // The allowed target is recorded before load_uri starts the navigation the policy handler will
  // see.
  p->navegaciones.permitida = e.url;
  webkit_web_view_load_uri(p->vista, e.url.c_str());
  // Creada points into the record owned by vistas_ and stays valid until quitar_vista removes it.
  if (creada) *creada = p;
  return {};
}

Res<> Aplicacion::hacer_crear_vista(const std::string& ventana, EspecVista espec) {
  // Views made through this path are never main views or application pages.
  return crear_vista_interna(ventana, std::move(espec), false, false, nullptr);
}

void Aplicacion::quitar_vista(const std::string& etiqueta) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return;
  // The record is moved out and erased first. The Vista is freed only when v leaves scope, after
  // all cleanup.
  std::unique_ptr<Vista> v = std::move(i->second);
  vistas_.erase(i);
  // Handlers connected with this record as data are cut, so no engine signal can reach the freed
  // Vista.
  g_signal_handlers_disconnect_by_data(v->vista, v.get());
  g_signal_handlers_disconnect_by_data(v->contenido, v.get());
  // Clearing the tag makes vista_de return null for this widget from now on.
  g_object_set_data(G_OBJECT(v->vista), "kestrova-vista", nullptr);
  if (v->de_app) webkit_user_content_manager_unregister_script_message_handler(v->contenido, kCanal, nullptr);
  // A main view stays as the overlay's child; it goes away with its window.
  if (!v->principal) {
    if (auto w = ventanas_.find(v->ventana); w != ventanas_.end())
      gtk_overlay_remove_overlay(w->second->capa, GTK_WIDGET(v->vista));
  }
  webkit_web_view_try_close(v->vista);
  // Balances the g_object_ref_sink taken at creation.
  g_object_unref(v->vista);
  g_object_unref(v->contenido);
}

Aplicacion::Vista* Aplicacion::vista_de(void* widget) {
  return static_cast<Vista*>(g_object_get_data(G_OBJECT(widget), "kestrova-vista"));
}

bool Aplicacion::hacer_existe_vista(const std::string& e) { return vistas_.count(e) > 0; }

std::vector<std::string> Aplicacion::hacer_vistas() { return base::claves(vistas_); }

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
    case OpVista::Cerrar:
      // Closing a main view closes its whole window. The destroy path then removes this view along
      // with the others.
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
  // Only the stored zona changes, in the same device pixels al_posicionar_cb divides by the scale.
  i->second->zona.x = x;
  i->second->zona.y = y;
  // Queuing an allocation makes the overlay ask al_posicionar_cb again. At() relies on a view's
  // window still being registered, which al_destruir_ventana keeps true by removing a window's
  // views with it.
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
  // The factor is passed as given: 1.0 is unzoomed.
  webkit_web_view_set_zoom_level(i->second->vista, factor);
  return {};
}

Res<> Aplicacion::hacer_vista_navegar(const std::string& etiqueta, const std::string& url) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  // The allowed target changes before the load, as in crear_vista_interna.
  i->second->navegaciones.permitida = url;
  webkit_web_view_load_uri(i->second->vista, url.c_str());
  return {};
}

Res<> Aplicacion::hacer_vista_evaluar(const std::string& etiqueta, const std::string& js) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  // Fire-and-forget: there is no callback, so results and errors are discarded.
  webkit_web_view_evaluate_javascript(i->second->vista, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

Res<std::string> Aplicacion::hacer_vista_url(const std::string& etiqueta) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  const char* u = webkit_web_view_get_uri(i->second->vista);
  // An empty string when the engine has no URI.
  return std::string(u ? u : "");
}

// Clears every kind of website data for all time (timespan 0) from the view's network session.
// Since every view shares sesion_, every view is affected.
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
        // The heap-allocated callback is adopted here, so it is freed on both success and failure.
        std::unique_ptr<Fin> f(static_cast<Fin*>(p));
        GError* e = nullptr;
        if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(o), res, &e)) {
          (*f)({});
          return;
        }
        // A fallback text covers a failure that carries no GError.
        std::string t = e ? e->message : "clearing browsing data failed";
        if (e) g_error_free(e);
        (*f)(std::unexpected(Error{t}));
      },
      new Fin(std::move(fin)));
}

// Reports the script's result as JSON text with true, or an error message with false. For "1+1"
// the callback receives (true, "2"). For a script that returns undefined it receives (true,
// "null").
void Aplicacion::evaluar_con_resultado(const std::string& etiqueta, const std::string& js,
                                       std::function<void(bool, std::string)> fin) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) {
    fin(false, no_hay_vista(etiqueta).texto);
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

// The view's bounds relative to its window's overlay, in GTK logical units and truncated toward
// zero. Nullopt for an unknown label, or when GTK cannot compute the bounds.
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
  // Gtk_widget_is_visible also requires every ancestor to be visible. A view in a hidden window
  // therefore reads false.
  return gtk_widget_is_visible(GTK_WIDGET(i->second->vista)) != FALSE;
}

std::optional<double> Aplicacion::zoom(const std::string& etiqueta) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::nullopt;
  return webkit_web_view_get_zoom_level(i->second->vista);
}

}  // namespace shell::gtk
