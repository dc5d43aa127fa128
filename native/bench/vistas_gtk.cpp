// Switching between two live product views, from the key to the painted frame, on the GTK shell with real
// WebKitGTK against the standalone test panel, and two yardsticks in the same process, each a bare GTK 4 window
// whose overlay holds two WebKitGTK views of the same two product pages over a main view, laid where the
// program's are. The rounds alternate between the three windows. Each round focuses a window and presses Ctrl+2
// or Ctrl+3 through the X server's test extension (xdotool). In the program's window the key takes a person's
// road: the compiled-in page, signed in, takes it in its main view and opens the first or second product
// through the bridge. In the fair yardstick the main view's small page handles the key in JavaScript and
// posts one message, on which the native side hides one view and shows the other; in the GTK-only one a key
// controller does that itself. Every clock starts when the window's key controller sees the key (the
// program's and the fair one's let it go on to the page) and stops at the window's first painted frame with
// the other view shown. Beside the latency, the processor time of the main view's web process (the program's
// page, the fair yardstick's page) over the alternating rounds, per switch; then the program alone switches on
// to 500, and the memory of its page's web process is read after 50 and after 500 switches. Prints minimum,
// median and maximum of each side, the ratios, then one JSON line with the figures. Run it through
// native/bench/vistas.sh.
//
//   xvfb-run -a -s "-screen 0 3600x1080x24" dbus-run-session -- build/bench/kestrova-vistas-gtk [switches]
#include "gtk/productos_en_ventana.hpp"

#include <gdk/x11/gdkx.h>
#include <webkit/webkit.h>

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <set>

namespace {

using prueba::Json;
using Reloj = std::chrono::steady_clock;
namespace fs = std::filesystem;
const char* const kClaves[] = {"crm", "tareas"};
constexpr int kMemoriaPrimera = 50, kMemoriaSegunda = 500;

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
  // Switches at once (the GTK-only window); empty when the key goes on to the window's page.
  std::function<void(int destino)> cambiar;
  std::function<bool(int destino)> mostrada;
  int destino = 0;
  bool en_curso = false;
  Reloj::time_point inicio;
  Cifras cifras;
  int cambios = 0;   // switches painted, warm-up included
  pid_t pagina = 0;  // the web process of the window's page, when it has one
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
  ++l->cambios;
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

// The yardsticks' product views accept the test panel's certificate on the loopback, as the program's do.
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

// The fair yardstick's page: the key handled in JavaScript, one message posted.
const char* const kPaginaJusta =
    "<!doctype html><html><body>ventana principal<script>"
    "addEventListener('keydown', (e) => {"
    "  if (!e.ctrlKey || (e.key !== '2' && e.key !== '3')) return;"
    "  e.preventDefault();"
    "  webkit.messageHandlers.cambiar.postMessage(e.key === '2' ? 0 : 1);"
    "});</script></body></html>";

void al_mensaje(WebKitUserContentManager*, JSCValue* valor, gpointer datos) {
  (*static_cast<std::function<void(int)>*>(datos))(jsc_value_to_int32(valor));
}

// A process's own fields of /proc/PID/stat, after its name.
std::vector<std::string> campos_de(pid_t p) {
  const std::string stat = prueba::leer_todo("/proc/" + std::to_string(p) + "/stat");
  const auto fin = stat.rfind(')');
  std::vector<std::string> r;
  if (fin == std::string::npos) return r;
  std::istringstream resto(stat.substr(fin + 2));
  for (std::string c; resto >> c;) r.push_back(c);
  return r;
}

// The processor time a process has used, itself and its threads, in milliseconds.
double cpu_ms(pid_t p) {
  const auto c = campos_de(p);
  if (c.size() < 13) return 0;
  return (std::stod(c[11]) + std::stod(c[12])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line of /proc/PID/FILE ("VmRSS:", "Pss:") in MB.
double memoria_mb(pid_t p, const std::string& fichero, const std::string& campo) {
  std::istringstream s(prueba::leer_todo("/proc/" + std::to_string(p) + "/" + fichero));
  for (std::string l; std::getline(s, l);)
    if (l.starts_with(campo)) return std::stod(l.substr(campo.size())) / 1024.0;
  return 0;
}

// This process's web processes.
std::set<pid_t> procesos_web() {
  std::map<pid_t, pid_t> padre;
  for (const auto& d : fs::directory_iterator("/proc")) {
    const std::string n = d.path().filename();
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto c = campos_de(std::stoi(n));
    if (c.size() > 1) padre[std::stoi(n)] = std::stoi(c[1]);
  }
  std::vector<pid_t> suyos{getpid()};
  std::set<pid_t> r;
  for (std::size_t i = 0; i < suyos.size(); ++i)
    for (const auto& [hijo, p] : padre)
      if (p == suyos[i]) {
        suyos.push_back(hijo);
        if (prueba::leer_todo("/proc/" + std::to_string(hijo) + "/cmdline").find("WebKitWebProcess") !=
            std::string::npos)
          r.insert(hijo);
      }
  return r;
}

// The web process that runs a page: the one whose processor time grows most, and by a good part of it, while
// the page is kept busy for a second by `ocupar` (0 when none does).
pid_t proceso_de(const std::function<void()>& ocupar) {
  std::map<pid_t, double> antes;
  for (pid_t p : procesos_web()) antes[p] = cpu_ms(p);
  ocupar();
  pid_t r = 0;
  double mas = 100;
  for (const auto& [p, a] : antes)
    if (const double d = cpu_ms(p) - a; d > mas) r = p, mas = d;
  return r;
}
const char* const kOcupar =
    "(() => { const t = performance.now(); while (performance.now() - t < 1000); return 1; })()";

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
  programa.pagina = proceso_de([&] { en_pagina(kOcupar); });
  // For a profiler, the page's process; for an experiment, a style sheet added to the page.
  std::fprintf(stderr, "page's web process: %d\n", static_cast<int>(programa.pagina));
  if (const char* css = std::getenv("KESTROVA_VISTAS_CSS"))
    en_pagina("document.head.append(Object.assign(document.createElement('style'), {textContent: " + Json(css).dump() +
              "})), 1");
  // Where the page laid the product views, for the yardsticks'.
  const auto zona = app.asignacion(std::string("producto-") + kClaves[1]);
  if (!zona || !programa.pagina) return 4;

  // A yardstick: the main window's size, a main view with a small page (`pagina`, with a message handler
  // "cambiar" when it is given one), two product views over it where the program's are.
  int ancho = gtk_widget_get_width(programa.ventana), alto = gtk_widget_get_height(programa.ventana);
  if (ancho <= 0 || alto <= 0) ancho = 1180, alto = 760;
  int cargadas = 0;
  struct Vara {
    GtkWidget* principal;
    GtkWidget* vistas[2];
  };
  auto vara = [&](Lado& l, const char* titulo, const char* pagina, std::function<void(int)>* al_cambiar) {
    l.ventana = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(l.ventana), titulo);
    gtk_window_set_default_size(GTK_WINDOW(l.ventana), ancho, alto);
    GtkWidget* capas = gtk_overlay_new();
    Vara v{};
    if (al_cambiar) {
      WebKitUserContentManager* ucm = webkit_user_content_manager_new();
      webkit_user_content_manager_register_script_message_handler(ucm, "cambiar", nullptr);
      g_signal_connect(ucm, "script-message-received::cambiar", G_CALLBACK(al_mensaje), al_cambiar);
      v.principal = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
      g_object_unref(ucm);
    } else {
      v.principal = webkit_web_view_new();
    }
    gtk_overlay_set_child(GTK_OVERLAY(capas), v.principal);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(v.principal), pagina, "app://localhost/index.html");
    for (int i = 0; i < 2; ++i) {
      v.vistas[i] = webkit_web_view_new();
      gtk_widget_set_halign(v.vistas[i], GTK_ALIGN_START);
      gtk_widget_set_valign(v.vistas[i], GTK_ALIGN_START);
      gtk_widget_set_margin_start(v.vistas[i], static_cast<int>(zona->x));
      gtk_widget_set_margin_top(v.vistas[i], static_cast<int>(zona->y));
      gtk_widget_set_size_request(v.vistas[i], static_cast<int>(zona->ancho), static_cast<int>(zona->alto));
      gtk_widget_set_visible(v.vistas[i], i == 1);
      gtk_widget_set_focusable(v.vistas[i], FALSE);
      g_signal_connect(v.vistas[i], "load-failed-with-tls-errors", G_CALLBACK(al_fallar_tls), nullptr);
      g_signal_connect(v.vistas[i], "load-changed", G_CALLBACK(al_cargar), &cargadas);
      gtk_overlay_add_overlay(GTK_OVERLAY(capas), v.vistas[i]);
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(v.vistas[i]), (e.url() + "/productos/" + kClaves[i] + "/").c_str());
    }
    gtk_window_set_child(GTK_WINDOW(l.ventana), capas);
    gtk_window_present(GTK_WINDOW(l.ventana));
    gtk_widget_grab_focus(v.principal);
    l.mostrada = [v](int destino) {
      return gtk_widget_get_mapped(v.vistas[destino]) && !gtk_widget_get_mapped(v.vistas[1 - destino]);
    };
    return v;
  };
  auto cambiar_en = [](const Vara& v) {
    return [v](int destino) {
      gtk_widget_set_visible(v.vistas[1 - destino], FALSE);
      gtk_widget_set_visible(v.vistas[destino], TRUE);
    };
  };

  Lado justa;
  justa.nombre = "fair yardstick";
  std::function<void(int)> al_cambiar_justa;
  const Vara vara_justa = vara(justa, "Kestrova vara justa", kPaginaJusta, &al_cambiar_justa);
  al_cambiar_justa = cambiar_en(vara_justa);
  Lado desnuda;
  desnuda.nombre = "GTK only";
  const Vara vara_desnuda =
      vara(desnuda, "Kestrova desnuda", "<!doctype html><html><body>ventana principal</body></html>", nullptr);
  desnuda.cambiar = cambiar_en(vara_desnuda);
  if (!e.esperar(
          [&] {
            return cargadas == 4 && gtk_widget_get_mapped(justa.ventana) && gtk_widget_get_mapped(desnuda.ventana);
          },
          std::chrono::seconds(60)))
    return 5;
  justa.pagina = proceso_de([&] {
    bool hecho = false;
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(vara_justa.principal), kOcupar, -1, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer d) { *static_cast<bool*>(d) = true; }, &hecho);
    e.esperar([&] { return hecho; }, std::chrono::seconds(5));
  });
  if (!justa.pagina) return 5;
  // Side by side on the screen, so that none covers another.
  orden_x("xdotool windowmove " + std::to_string(xid(programa.ventana)) + " 0 0 windowmove " +
          std::to_string(xid(justa.ventana)) + " " + std::to_string(ancho + 8) + " 0 windowmove " +
          std::to_string(xid(desnuda.ventana)) + " " + std::to_string(2 * (ancho + 8)) + " 0");
  for (Lado* l : {&programa, &justa, &desnuda}) vigilar(*l);

  // The program's page's memory, read after its 50th and its 500th switch.
  Json memoria = Json::array();
  auto leer_memoria = [&] {
    memoria.push_back({{"cambios", programa.cambios},
                       {"rss_mb", memoria_mb(programa.pagina, "status", "VmRSS:")},
                       {"pss_mb", memoria_mb(programa.pagina, "smaps_rollup", "Pss:")}});
  };
  // One round: a switch of `l` to its next product, then a rest until the frame clock has drawn again, so
  // that the next round starts from rest.
  auto ronda = [&](Lado& l) {
    l.destino = l.cambios % 2;  // each window shows its second view first
    const std::size_t antes = l.cifras.ms.size();
    orden_x("xdotool windowfocus " + std::to_string(xid(l.ventana)) + " key ctrl+" + std::to_string(l.destino + 2));
    if (!e.esperar([&] { return l.cifras.ms.size() > antes; }, std::chrono::seconds(5))) {
      std::fprintf(stderr, "%s: no painted switch\n", l.nombre.c_str());
      return false;
    }
    app.esperar([] { return false; }, std::chrono::milliseconds(40));
    if (&l == &programa && (l.cambios == kMemoriaPrimera || l.cambios == kMemoriaSegunda)) leer_memoria();
    return true;
  };
  Lado* lados[] = {&programa, &justa, &desnuda};
  for (Lado* l : lados)  // the first switch of each side warms it up
    if (!ronda(*l)) return 6;
  for (Lado* l : lados) l->cifras.ms.clear();
  std::map<const Lado*, double> cpu_antes;
  for (Lado* l : lados)
    if (l->pagina) cpu_antes[l] = cpu_ms(l->pagina);
  for (int i = 0; i < vueltas; ++i)
    for (Lado* l : lados)
      if (!ronda(*l)) return 6;
  std::map<const Lado*, double> cpu;
  for (auto& [l, a] : cpu_antes) cpu[l] = (cpu_ms(l->pagina) - a) / vueltas;
  // The program alone, on to its 500th switch; its latency is the alternating rounds'.
  const Cifras latencia = programa.cifras;
  while (programa.cambios < kMemoriaSegunda)
    if (!ronda(programa)) return 6;
  programa.cifras = latencia;

  auto linea = [&](const Lado& l) {
    auto j = l.cifras.json();
    std::printf("%-38s min %7.1f  median %7.1f  max %7.1f ms", (l.nombre + " key -> switch painted").c_str(),
                j["min"].get<double>(), j["mediana"].get<double>(), j["max"].get<double>());
    if (l.pagina) std::printf("   page's web process %6.1f ms CPU per switch", cpu.at(&l));
    std::printf("\n");
  };
  std::printf("%d switches each, alternating\n", vueltas);
  for (Lado* l : lados) linea(*l);
  const double razon = programa.cifras.mediana() / justa.cifras.mediana();
  const double razon_gtk = programa.cifras.mediana() / desnuda.cifras.mediana();
  const double razon_cpu = cpu[&justa] > 0 ? cpu[&programa] / cpu[&justa] : 0;
  std::printf("latency, ratio of the medians to the fair yardstick %.2fx (goal <= 1.15), to GTK only %.2fx\n", razon,
              razon_gtk);
  std::printf("page's web-process CPU per switch, ratio to the fair yardstick %.2fx (goal <= 2)\n", razon_cpu);
  for (const auto& m : memoria)
    std::printf("page's web process after %3d switches: RSS %7.1f MB  PSS %7.1f MB\n", m["cambios"].get<int>(),
                m["rss_mb"].get<double>(), m["pss_mb"].get<double>());
  std::printf("difference %.1f MB RSS (goal <= 10)\n",
              memoria[1]["rss_mb"].get<double>() - memoria[0]["rss_mb"].get<double>());
  std::cout << Json{{"kestrova_ms", programa.cifras.json()},
                    {"justa_ms", justa.cifras.json()},
                    {"desnuda_ms", desnuda.cifras.json()},
                    {"razon", razon},
                    {"razon_gtk", razon_gtk},
                    {"cpu_ms_por_cambio", {{"kestrova", cpu[&programa]}, {"justa", cpu[&justa]}}},
                    {"razon_cpu", razon_cpu},
                    {"memoria", memoria}}
                   .dump()
            << std::endl;
  gtk_window_destroy(GTK_WINDOW(justa.ventana));
  gtk_window_destroy(GTK_WINDOW(desnuda.ventana));
  return 0;
}
