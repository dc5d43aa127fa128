// Switching between two live product views, from the key to the painted frame, on the GTK shell with real
// WebKitGTK against the standalone test panel, and its yardstick in the same process: a bare GTK 4 window
// whose overlay holds two WebKitGTK views of the same two product pages over a main view. The rounds
// alternate between the two windows. Each round focuses a window and presses Ctrl+2 or Ctrl+3 through the X
// server's test extension (xdotool). In the program's window the key takes a person's road: the compiled-in
// page, signed in, takes it in its main view and opens the first or second product through the bridge; in
// the bare window a key controller hides one view and shows the other. Both clocks start when the window's
// key controller sees the key (the program's lets it go on to the page) and stop at the window's first
// painted frame with the other view shown. Prints minimum, median and maximum of both sides and the ratio of
// the medians, then one JSON line with the figures in milliseconds. Run it through native/bench/vistas.sh.
//
//   xvfb-run -a -s "-screen 0 2560x1080x24" build/bench/kestrova-vistas-gtk [switches]
#include "gtk/productos_en_ventana.hpp"

#include <gdk/x11/gdkx.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <iostream>

namespace {

using prueba::Json;
using Reloj = std::chrono::steady_clock;
const char* const kClaves[] = {"crm", "tareas"};

struct Cifras {
  std::vector<double> ms;
  double mediana() const {
    auto v = ms;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  Json json() const {
    auto v = ms;
    std::sort(v.begin(), v.end());
    return {{"n", v.size()}, {"min", v.front()}, {"mediana", mediana()}, {"max", v.back()}};
  }
};

// One window under measurement: the key starts a switch to `destino`, which ends at the first frame painted
// while the other view is shown.
struct Lado {
  std::string nombre;
  GtkWidget* ventana = nullptr;
  // Switches at once (the bare window); empty when the key goes on to the window's page.
  std::function<void(int destino)> cambiar;
  std::function<bool(int destino)> mostrada;
  int destino = 0;
  bool en_curso = false;
  Reloj::time_point inicio;
  Cifras cifras;
};

// Ctrl+2 opens the first product, Ctrl+3 the second.
guint tecla_de(int destino) { return destino == 0 ? GDK_KEY_2 : GDK_KEY_3; }

gboolean al_pulsar(GtkEventControllerKey*, guint tecla, guint, GdkModifierType estado, gpointer datos) {
  auto* l = static_cast<Lado*>(datos);
  if (tecla != tecla_de(l->destino) || !(estado & GDK_CONTROL_MASK) || l->en_curso) return FALSE;
  l->en_curso = true;
  l->inicio = Reloj::now();
  if (!l->cambiar) return FALSE;
  l->cambiar(l->destino);
  return TRUE;
}

void al_pintar(GdkFrameClock*, gpointer datos) {
  auto* l = static_cast<Lado*>(datos);
  if (!l->en_curso || !l->mostrada(l->destino)) return;
  l->cifras.ms.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - l->inicio).count());
  l->en_curso = false;
}

void vigilar(Lado& l) {
  GtkEventController* teclas = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(teclas, GTK_PHASE_CAPTURE);
  g_signal_connect(teclas, "key-pressed", G_CALLBACK(al_pulsar), &l);
  gtk_widget_add_controller(l.ventana, teclas);
  g_signal_connect(gtk_widget_get_frame_clock(l.ventana), "after-paint", G_CALLBACK(al_pintar), &l);
}

unsigned long xid(GtkWidget* ventana) { return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(ventana))); }

void orden_x(const std::string& orden) {
  if (std::system(orden.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", orden.c_str());
}

// The yardstick's product views accept the test panel's certificate on the loopback, as the program's do.
gboolean al_fallar_tls(WebKitWebView* vista, char* uri, GTlsCertificate* certificado, GTlsCertificateFlags, gpointer) {
  webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(vista), certificado,
                                                        "127.0.0.1");
  webkit_web_view_load_uri(vista, uri);
  return TRUE;
}

void al_cargar(WebKitWebView* vista, WebKitLoadEvent evento, gpointer datos) {
  const char* uri = webkit_web_view_get_uri(vista);
  if (evento == WEBKIT_LOAD_FINISHED && uri && std::string(uri).starts_with("https://")) ++*static_cast<int*>(datos);
}

}  // namespace

int main(int argc, char** argv) {
  const int vueltas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  // The private home and the environment come first: what GTK starts must not reach the real home.
  auto casa = std::make_shared<prueba::CasaDePrueba>();
  setenv("GTK_A11Y", "none", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  prueba::ProductosEnVentana e(KESTROVA_PANEL_DE_PRUEBA, Json::object(), casa, true);
  auto& app = e.app();
  Lado programa;
  programa.nombre = "kestrova";
  GListModel* ventanas = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(ventanas) && !programa.ventana; ++i) {
    auto* w = static_cast<GtkWidget*>(g_list_model_get_item(ventanas, i));
    if (gtk_widget_get_visible(w)) programa.ventana = w;
    g_object_unref(w);
  }
  if (!programa.ventana) return 4;
  auto en_pagina = [&](const std::string& js) { return e.evaluar("main", js); };
  // The signed-in home lists the panel's products in this order.
  const std::string lista = "JSON.stringify([...document.querySelectorAll('nav button')].map(b => b.textContent))";
  if (!e.esperar(
          [&] {
            const Json l = en_pagina(lista);
            return l.is_string() && l.get<std::string>().find("CRM") != std::string::npos &&
                   l.get<std::string>().find("Tareas") != std::string::npos;
          },
          std::chrono::seconds(60)))
    return 2;
  auto xid_programa = [&] { return std::to_string(xid(programa.ventana)); };
  for (int d = 0; d < 2; ++d) {
    orden_x("xdotool windowfocus --sync " + xid_programa() + " key ctrl+" + std::to_string(d + 2));
    if (!e.esperar([&] { return e.listos().size() == static_cast<std::size_t>(d + 1); }, std::chrono::seconds(60)))
      return 3;
  }
  programa.mostrada = [&](int destino) {
    return app.visible(std::string("producto-") + kClaves[destino]) == true &&
           app.visible(std::string("producto-") + kClaves[1 - destino]) == false;
  };
  // Where the page laid the product views, for the yardstick's.
  const auto zona = app.asignacion(std::string("producto-") + kClaves[1]);
  if (!zona) return 4;

  // The yardstick: the main window's size, a main view with a small page, two product views over it where
  // the program's are.
  Lado desnuda;
  desnuda.nombre = "bare window";
  desnuda.ventana = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(desnuda.ventana), "Kestrova desnuda");
  int ancho = gtk_widget_get_width(programa.ventana), alto = gtk_widget_get_height(programa.ventana);
  if (ancho <= 0 || alto <= 0) ancho = 1180, alto = 760;
  gtk_window_set_default_size(GTK_WINDOW(desnuda.ventana), ancho, alto);
  GtkWidget* capas = gtk_overlay_new();
  GtkWidget* principal = webkit_web_view_new();
  gtk_overlay_set_child(GTK_OVERLAY(capas), principal);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(principal), "<!doctype html><html><body>ventana principal</body></html>",
                            "app://localhost/index.html");
  GtkWidget* vistas[2];
  int cargadas = 0;
  for (int i = 0; i < 2; ++i) {
    vistas[i] = webkit_web_view_new();
    gtk_widget_set_halign(vistas[i], GTK_ALIGN_START);
    gtk_widget_set_valign(vistas[i], GTK_ALIGN_START);
    gtk_widget_set_margin_start(vistas[i], static_cast<int>(zona->x));
    gtk_widget_set_margin_top(vistas[i], static_cast<int>(zona->y));
    gtk_widget_set_size_request(vistas[i], static_cast<int>(zona->ancho), static_cast<int>(zona->alto));
    gtk_widget_set_visible(vistas[i], i == 1);
    g_signal_connect(vistas[i], "load-failed-with-tls-errors", G_CALLBACK(al_fallar_tls), nullptr);
    g_signal_connect(vistas[i], "load-changed", G_CALLBACK(al_cargar), &cargadas);
    gtk_overlay_add_overlay(GTK_OVERLAY(capas), vistas[i]);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vistas[i]), (e.url() + "/productos/" + kClaves[i] + "/").c_str());
  }
  gtk_window_set_child(GTK_WINDOW(desnuda.ventana), capas);
  gtk_window_present(GTK_WINDOW(desnuda.ventana));
  desnuda.cambiar = [&](int destino) {
    gtk_widget_set_visible(vistas[1 - destino], FALSE);
    gtk_widget_set_visible(vistas[destino], TRUE);
  };
  desnuda.mostrada = [&](int destino) {
    return gtk_widget_get_mapped(vistas[destino]) && !gtk_widget_get_mapped(vistas[1 - destino]);
  };
  if (!e.esperar([&] { return cargadas == 2 && gtk_widget_get_mapped(desnuda.ventana); }, std::chrono::seconds(60)))
    return 5;
  // Side by side on the screen, so that neither covers the other.
  orden_x("xdotool windowmove " + std::to_string(xid(programa.ventana)) + " 0 0 windowmove " +
          std::to_string(xid(desnuda.ventana)) + " " + std::to_string(ancho + 8) + " 0");
  vigilar(programa);
  vigilar(desnuda);

  for (int i = 0; i < 2 * (vueltas + 2); ++i) {
    Lado& l = i % 2 ? desnuda : programa;
    l.destino = (i / 2) % 2;
    const std::size_t antes = l.cifras.ms.size();
    orden_x("xdotool windowfocus " + std::to_string(xid(l.ventana)) + " key ctrl+" + std::to_string(l.destino + 2));
    if (!e.esperar([&] { return l.cifras.ms.size() > antes; }, std::chrono::seconds(5))) {
      std::fprintf(stderr, "%s: no painted switch\n", l.nombre.c_str());
      return 6;
    }
    if (i < 4) l.cifras.ms.pop_back();  // the first switch of each side warms it up
    // Idle until the frame clock has drawn again, so that the next round starts from rest.
    app.esperar([] { return false; }, std::chrono::milliseconds(40));
  }
  auto linea = [](const Lado& l) {
    auto j = l.cifras.json();
    std::printf("%-36s min %7.1f  median %7.1f  max %7.1f ms\n", (l.nombre + " key -> switch painted").c_str(),
                j["min"].get<double>(), j["mediana"].get<double>(), j["max"].get<double>());
  };
  std::printf("%d switches each, alternating\n", vueltas);
  linea(programa);
  linea(desnuda);
  const double razon = programa.cifras.mediana() / desnuda.cifras.mediana();
  std::printf("ratio of the medians %.2fx (goal <= 1.15)\n", razon);
  std::cout
      << Json{{"kestrova_ms", programa.cifras.json()}, {"desnuda_ms", desnuda.cifras.json()}, {"razon", razon}}.dump()
      << std::endl;
  gtk_window_destroy(GTK_WINDOW(desnuda.ventana));
  return 0;
}
