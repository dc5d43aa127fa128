// Windows: each holds an overlay whose child is its own web view and whose overlays are the child views.
#include "base/claves.hpp"
#include "fondo.hpp"
#include "interno.hpp"

namespace shell::gtk {

namespace {

// Called on GTK's close-request, where returning TRUE stops the close. A window with no current
// application or no label attached closes normally. Otherwise the answer of al_pedir_cierre (true
// means allow) is inverted into GTK's convention.
gboolean al_cerrar_cb(GtkWindow* w, gpointer) {
  auto* app = Aplicacion::actual();
  const char* e = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "kestrova-etiqueta"));
  if (!app || !e) return FALSE;
  return app->al_pedir_cierre(e) ? FALSE : TRUE;
}

// Forwards the destroyed window's label so its record and views are dropped.
// Hacer_ventana(Destruir), a failed hacer_crear_ventana and user closes all end up here.
void al_destruir_cb(GtkWidget* w, gpointer) {
  auto* app = Aplicacion::actual();
  const char* e = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "kestrova-etiqueta"));
  if (app && e) app->al_destruir_ventana(e);
}

// Places each overlay child from its Vista's zona. Widgets not tagged as views return FALSE, so
// GTK places them itself. Zona is kept in device pixels and divided by the scale factor: at scale
// 2 a zona of x=300, ancho=801 becomes x=150, width=400. Width and height never drop below 1.
gboolean al_posicionar_cb(GtkOverlay*, GtkWidget* hijo, GdkRectangle* zona, gpointer) {
  auto* app = Aplicacion::actual();
  auto* v = app ? app->vista_de(hijo) : nullptr;
  if (!v) return FALSE;
  // Clamping to 1 keeps a zero scale factor from dividing by zero.
  const int escala = std::max(1, gtk_widget_get_scale_factor(hijo));
  zona->x = static_cast<int>(v->zona.x / escala);
  zona->y = static_cast<int>(v->zona.y / escala);
  zona->width = std::max(1, static_cast<int>(v->zona.ancho / escala));
  zona->height = std::max(1, static_cast<int>(v->zona.alto / escala));
  return TRUE;
}

// The window's own key handling runs first (capture phase), wherever the focus is.
gboolean al_pulsar_cb(GtkEventControllerKey* control, guint keyval, guint, GdkModifierType estado, gpointer) {
  // TRUE stops the key event before it reaches the focused widget.
  auto* app = Aplicacion::actual();
  GtkWidget* ventana = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(control));
  return app && app->al_pulsar(ventana, keyval, estado) ? TRUE : FALSE;
}

}  // namespace

Res<> Aplicacion::hacer_crear_ventana(const EspecVentana& e) {
  // The window's main view takes the window's own label, so a label already used by any view is
  // refused too.
  if (ventanas_.count(e.etiqueta) || vistas_.count(e.etiqueta)) return std::unexpected(ya_hay_ventana(e.etiqueta));
  auto rec = std::make_unique<Ventana>();
  rec->etiqueta = e.etiqueta;
  rec->ventana = GTK_WINDOW(gtk_window_new());
  // The label travels with the GtkWindow and is freed with it. The close and destroy callbacks use
  // it to find the record.
  g_object_set_data_full(G_OBJECT(rec->ventana), "kestrova-etiqueta", g_strdup(e.etiqueta.c_str()), g_free);
  gtk_window_set_title(rec->ventana, e.titulo.c_str());
  gtk_window_set_default_size(rec->ventana, static_cast<int>(e.ancho), static_cast<int>(e.alto));
  gtk_window_set_icon_name(rec->ventana, "kestrova");
  rec->capa = GTK_OVERLAY(gtk_overlay_new());
  // The minimum size is requested on the overlay, so the window cannot shrink below it.
  gtk_widget_set_size_request(GTK_WIDGET(rec->capa), static_cast<int>(e.ancho_minimo), static_cast<int>(e.alto_minimo));
  g_signal_connect(rec->capa, "get-child-position", G_CALLBACK(al_posicionar_cb), nullptr);
  gtk_window_set_child(rec->ventana, GTK_WIDGET(rec->capa));
  GtkEventController* teclas = gtk_event_controller_key_new();
  // Capture phase: the window's controller sees keys before the focused web view does.
  gtk_event_controller_set_propagation_phase(teclas, GTK_PHASE_CAPTURE);
  g_signal_connect(teclas, "key-pressed", G_CALLBACK(al_pulsar_cb), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(rec->ventana), teclas);
  g_signal_connect(rec->ventana, "close-request", G_CALLBACK(al_cerrar_cb), nullptr);
  g_signal_connect(rec->ventana, "destroy", G_CALLBACK(al_destruir_cb), nullptr);
  if (e.oyente) rec->oyentes.push_back(e.oyente);
  GtkWindow* w = rec->ventana;
  // The record must be registered before the view is made, because crear_vista_interna looks the
  // window up by this label.
  ventanas_[e.etiqueta] = std::move(rec);

  EspecVista ev{.etiqueta = e.etiqueta,
                .url = url_de_pagina(contexto(), e.pagina),
                .agente = {},
                .zona = {},
                .fondo = std::nullopt,
                .manejadores = e.manejadores};
  Vista* creada = nullptr;
  if (auto r = crear_vista_interna(e.etiqueta, std::move(ev), true, e.propia, &creada); !r) {
    // Destroying the window fires al_destruir_cb, which erases the record inserted above. A
    // failure leaves nothing behind.
    gtk_window_destroy(w);
    return r;
  }
  // A window that may turn translucent starts in the page's canvas colour (see fondo::lienzo).
  if (e.transparente) fondo::lienzo(w, creada->vista, contexto().lienzo);
  if (e.visible) gtk_window_present(w);
  return {};
}

bool Aplicacion::hacer_existe_ventana(const std::string& e) { return ventanas_.count(e) > 0; }

std::vector<std::string> Aplicacion::hacer_ventanas() { return base::claves(ventanas_); }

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

// An unknown label is ignored without error.
void Aplicacion::hacer_al_evento_de_ventana(const std::string& etiqueta, OyenteVentana oyente) {
  auto i = ventanas_.find(etiqueta);
  if (i != ventanas_.end()) i->second->oyentes.push_back(std::move(oyente));
}

Res<> Aplicacion::hacer_ventana_fondo(const std::string& etiqueta, std::optional<bool> oscuro) {
  auto i = ventanas_.find(etiqueta);
  if (i == ventanas_.end()) return std::unexpected(no_hay_ventana(etiqueta));
  auto v = vistas_.find(etiqueta);
  // A window whose main view is gone still gets its background, with a null view.
  return fondo::aplicar(i->second->ventana, v != vistas_.end() ? v->second->vista : nullptr, oscuro, contexto().lienzo);
}

bool Aplicacion::al_pedir_cierre(const std::string& etiqueta) {
  auto i = ventanas_.find(etiqueta);
  if (i == ventanas_.end()) return true;
  EventoVentana ev{.tipo = TipoEventoVentana::PeticionDeCierre};
  // The listener list is copied, so a listener that registers another does not disturb the loop.
  // Every listener runs, and any one setting impedir_cierre blocks the close.
  auto oyentes = i->second->oyentes;
  for (auto& o : oyentes) o(ev);
  return !ev.impedir_cierre;
}

void Aplicacion::al_destruir_ventana(const std::string& etiqueta) {
  auto i = ventanas_.find(etiqueta);
  if (i == ventanas_.end()) return;
  auto rec = std::move(i->second);
  // The record is taken out first, so lookups made by listeners or view removal no longer find
  // this window.
  ventanas_.erase(i);
  std::vector<std::string> suyas;
  // Labels are collected first because quitar_vista erases from vistas_. This covers the main view
  // too, whose ventana is this label.
  for (const auto& [k, v] : vistas_)
    if (v->ventana == etiqueta) suyas.push_back(k);
  for (const auto& k : suyas) quitar_vista(k);
  EventoVentana ev{.tipo = TipoEventoVentana::Destruida};
  for (auto& o : rec->oyentes) o(ev);
  al_destruirse_ventana();
}

bool Aplicacion::al_pulsar(void* ventana, unsigned keyval, unsigned estado) {
  Vista* v = nullptr;
  // Climbs from the focused widget through its parents to the nearest widget tagged as a view.
  for (GtkWidget* w = gtk_root_get_focus(GTK_ROOT(ventana)); w && !v; w = gtk_widget_get_parent(w)) v = vista_de(w);
  // Keys in the main view, or with no view focused, are left to GTK.
  if (!v || v->principal) return false;
  const gunichar c = gdk_keyval_to_unicode(keyval);
  // Keys without a printable Unicode character (arrows, Enter, control characters) are not
  // forwarded.
  if (c == 0 || g_unichar_iscntrl(c)) return false;
  char utf8[8];
  // The UTF-8 form has at most 6 bytes and no terminator, hence the explicit length n.
  const int n = g_unichar_to_utf8(c, utf8);
  const Tecla t{.clave = std::string(utf8, static_cast<std::size_t>(n)),
                .ctrl = (estado & GDK_CONTROL_MASK) != 0,
                .alt = (estado & GDK_ALT_MASK) != 0,
                .shift = (estado & GDK_SHIFT_MASK) != 0,
                .meta = (estado & (GDK_META_MASK | GDK_SUPER_MASK)) != 0};
  return tecla_en_vista_hija(v->ventana, t);
}

}  // namespace shell::gtk
