// The real front-end in the main window on the GTK shell under Xvfb, signed in against the standalone test
// panel: the window's shortcuts with the focus inside a product, keys typed with xdotool as a person types
// them, and where the keyboard and the next press go once an overlay closes; and a product whose web process
// keeps ending.
#include "gtk/x11.hpp"
#include "productos_en_ventana.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

using prueba_x11::ventana_gtk;

using prueba::Json;
using namespace std::chrono_literals;

prueba::ProductosEnVentana* g = nullptr;

// Runs xdotool on the main window while the loop keeps serving the window.
void xdotool(const std::string& args) {
  const std::string orden = "xdotool " + args + " >/dev/null 2>&1";
  std::atomic<bool> hecho{false};
  std::thread t([&] {
    (void)std::system(orden.c_str());
    hecho = true;
  });
  g->esperar([&] { return hecho.load(); }, 20s);
  t.join();
}

// Clicks at (x, y) of the main window's page, coming from a few pixels aside as a hand does: GTK sends a press
// to the widget the pointer last moved over, which a view shown under a resting pointer is not.
void pulsar(double x, double y) {
  GtkWindow* w = ventana_gtk("main");
  ASSERT_TRUE(w);
  graphene_rect_t capa;
  ASSERT_TRUE(gtk_widget_compute_bounds(gtk_window_get_child(w), GTK_WIDGET(w), &capa));
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(w), &sx, &sy);
  const std::string ventana = std::to_string(prueba_x11::xid(w));
  const long px = static_cast<long>(sx + capa.origin.x + x);
  const long py = static_cast<long>(sy + capa.origin.y + y);
  xdotool("mousemove --window " + ventana + " " + std::to_string(px - 4) + " " + std::to_string(py) +
          " mousemove --window " + ventana + " " + std::to_string(px) + " " + std::to_string(py) + " click 1");
}

// The view is shown and laid out (a view just shown has no size until the next layout).
bool mostrada(const std::string& vista) {
  auto zona = g->app().asignacion(vista);
  return g->app().visible(vista) == true && zona && zona->ancho > 1 && zona->alto > 1;
}

// Clicks the middle of a web view.
void pulsar_en(const std::string& vista) {
  auto zona = g->app().asignacion(vista);
  ASSERT_TRUE(zona);
  pulsar(static_cast<double>(zona->x + zona->ancho / 2), static_cast<double>(zona->y + zona->alto / 2));
}

Json en_principal(const std::string& js) { return g->evaluar("main", js); }

// Clicks the middle of the main page's element that `selector` finds (the main view fills the window).
void pulsar_elemento(const std::string& selector) {
  const Json caja = en_principal("(() => { const r = document.querySelector(" + Json(selector).dump() +
                                 ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
  ASSERT_TRUE(caja.is_array() && caja.size() == 2) << caja;
  pulsar(caja[0].get<double>(), caja[1].get<double>());
}

bool paleta_abierta() {
  return en_principal("!!document.querySelector('[role=\"dialog\"] [role=\"combobox\"]')") == true;
}
// The palette is drawn and its field takes the keys: the page has the window's keyboard.
bool paleta_lista() {
  return en_principal(
             "document.hasFocus() && document.activeElement?.matches('[role=\"dialog\"] [role=\"combobox\"]')") == true;
}
Json campo() { return g->evaluar("producto-crm", "document.getElementById('campo').value"); }
// The heading of the open dialog of the main page ("" when none is open).
std::string dialogo() {
  const Json h = en_principal("document.querySelector('[role=\"dialog\"] h2')?.textContent ?? ''");
  return h.is_string() ? h.get<std::string>() : "?";
}
bool ajustes_listos() {
  return dialogo() == "Ajustes" &&
         en_principal(
             "document.hasFocus() && document.querySelector('[role=\"dialog\"]').contains(document.activeElement)") ==
             true;
}

TEST(Teclas, WindowShortcutsReachTheMainPageWhileAProductHoldsTheFocus) {
  // The signed-in home of the real page lists the panel's products.
  ASSERT_TRUE(g->esperar(
      [] {
        return en_principal(
                   "location.pathname === '/' && [...document.querySelectorAll('nav button')]"
                   ".some(b => b.textContent.includes('CRM'))") == true;
      },
      60s));
  // An evaluation may outlast its wait on a loaded machine; the route is the evidence of the click.
  en_principal("[...document.querySelectorAll('nav button')].find(b => b.textContent.includes('CRM')).click()");
  ASSERT_TRUE(g->esperar([] { return en_principal("location.pathname") == "/p/crm"; }));
  ASSERT_TRUE(g->esperar([] { return mostrada("producto-crm") && campo() == ""; }, 30s));

  // A plain letter stays with the product page's input.
  pulsar_en("producto-crm");
  ASSERT_TRUE(g->esperar([] { return g->evaluar("producto-crm", "document.activeElement.id") == "campo"; }));
  xdotool("type --delay 50 ab");
  EXPECT_TRUE(g->esperar([] { return campo() == "ab"; })) << campo();

  // Command + K opens the main page's palette, which takes the keys typed next; the product gets nothing.
  xdotool("key ctrl+k");
  ASSERT_TRUE(g->esperar(paleta_lista));
  xdotool("type --delay 50 cal");
  EXPECT_TRUE(g->esperar(
      [] { return en_principal("document.querySelector('[role=\"dialog\"] [role=\"combobox\"]').value") == "cal"; }));
  EXPECT_EQ(campo(), "ab");
  xdotool("key Escape");
  ASSERT_TRUE(g->esperar([] { return !paleta_abierta() && mostrada("producto-crm"); }));

  // Command + 1 goes home from inside the product, once the product's view holds the keyboard (its field was
  // the page's active element all along, the palette or not).
  pulsar_en("producto-crm");
  ASSERT_TRUE(g->esperar([] {
    return g->evaluar("producto-crm", "document.hasFocus() && document.activeElement.id === 'campo'") == true;
  }));
  xdotool("key ctrl+1");
  EXPECT_TRUE(g->esperar([] { return en_principal("location.pathname") == "/"; }));
  EXPECT_TRUE(g->esperar([] { return g->app().visible("producto-crm") == false; }));
  EXPECT_EQ(campo(), "ab");
}

TEST(Teclas, AnOverlayClosedByEscapeGivesTheKeyboardBackToTheProduct) {
  ASSERT_TRUE(g->esperar([] {
    return en_principal(
               "[...document.querySelectorAll('nav button')].find(b => b.textContent.includes('CRM'))"
               "?.click(), location.pathname") == "/p/crm" &&
           mostrada("producto-crm");
  }));
  pulsar_en("producto-crm");
  ASSERT_TRUE(g->esperar([] { return g->evaluar("producto-crm", "document.hasFocus()") == true; }));
  struct Caso {
    const char* tecla;
    bool (*abierta)();
    bool (*lista)();
  };
  const Caso casos[] = {{"ctrl+k", paleta_abierta, paleta_lista},
                        {"ctrl+comma", [] { return dialogo() == "Ajustes"; }, ajustes_listos}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tecla);
    g->evaluar("producto-crm",
               "(c => { c.value = 'ab'; c.setSelectionRange(2, 2); })(document.getElementById('campo'))");
    xdotool(std::string("key ") + c.tecla);
    ASSERT_TRUE(g->esperar(c.lista));
    xdotool("key Escape");
    ASSERT_TRUE(g->esperar([&] { return !c.abierta() && mostrada("producto-crm"); }));
    // The next letters reach the product's field, with no click into it. (The engine may select the field's
    // text as its view takes the keyboard again, so the letters may stand in place of it.)
    xdotool("type cd");
    EXPECT_TRUE(g->esperar([] {
      const Json v = campo();
      return v.is_string() && v.get<std::string>().ends_with("cd");
    })) << campo();
  }
}

// The process that started first, by its start time in /proc.
pid_t mas_antiguo(const std::set<pid_t>& procesos) {
  pid_t r = 0;
  unsigned long long antes = 0;
  for (pid_t p : procesos) {
    const std::string stat = prueba::leer_todo("/proc/" + std::to_string(p) + "/stat");
    const auto fin = stat.rfind(')');
    if (fin == std::string::npos) continue;
    std::istringstream campos(stat.substr(fin + 2));
    std::string campo;
    for (int i = 3; i < 22 && campos >> campo; ++i) {
    }
    unsigned long long inicio = 0;
    if (!(campos >> inicio)) continue;
    if (r == 0 || inicio < antes) r = p, antes = inicio;
  }
  return r;
}

bool con_texto(const std::string& texto) {
  return en_principal("document.body.textContent.includes(" + Json(texto).dump() + ")") == true;
}

// A product page whose web process keeps ending: the product's screen shows its failure and its retry brings
// the page back.

TEST(ProcesoWeb, AProductKilledAgainShowsItsFailureAndItsRetryBringsItBack) {
  // Whatever the test before left open is closed first.
  xdotool("key Escape");
  ASSERT_TRUE(g->esperar(
      [] {
        return en_principal("[...document.querySelectorAll('nav button')].some(b => b.textContent.includes('CRM'))") ==
                   true &&
               !paleta_abierta();
      },
      60s));
  // The main view's process is the oldest: the others are the product's (and a spare the engine keeps ready).
  const pid_t principal = mas_antiguo(prueba::procesos_web());
  ASSERT_GT(principal, 0);
  auto matar_el_producto = [principal] {
    for (pid_t p : prueba::procesos_web())
      if (p != principal) kill(p, SIGKILL);
  };
  en_principal("[...document.querySelectorAll('nav button')].find(b => b.textContent.includes('CRM')).click()");
  ASSERT_TRUE(g->esperar(
      [] {
        return en_principal("location.pathname") == "/p/crm" && g->app().visible("producto-crm") == true &&
               g->evaluar("producto-crm", "window.__marca = 1") == 1;
      },
      30s));

  // Loaded again at once the first time: a new document.
  matar_el_producto();
  ASSERT_TRUE(g->esperar([] {
    return g->evaluar("producto-crm",
                      "window.__marca === undefined && document.readyState === 'complete' && "
                      "location.pathname") == "/productos/crm/";
  }));
  EXPECT_FALSE(con_texto("se ha cerrado"));

  // Again right after: the view is hidden and the screen under it shows the failure.
  matar_el_producto();
  EXPECT_TRUE(g->esperar([] { return con_texto("CRM se ha cerrado de forma inesperada"); }));
  EXPECT_EQ(g->app().visible("producto-crm"), false);

  EXPECT_EQ(en_principal("[...document.querySelectorAll('button')].find(b => b.textContent === 'Reintentar')"
                         ".click(), true"),
            true);
  EXPECT_TRUE(g->esperar([] {
    return g->app().visible("producto-crm") == true && !con_texto("se ha cerrado") && !con_texto("Abriendo CRM");
  }));
}

// Last, as it leaves the clipboard history and the calculator window open.
TEST(Pulsaciones, OnePressOnTheRailActsThroughTheRecentDocumentsLayer) {
  struct Caso {
    const char* boton;
    bool (*hecho)();
  };
  const Caso casos[] = {
      {"[aria-label=\"Mostrar portapapeles\"]",
       [] {
         return en_principal(
                    "document.querySelector('[aria-label=\"Mostrar portapapeles\"]')"
                    ".getAttribute('aria-pressed')") == "true";
       }},
      {"[aria-label=\"Abrir calculadora rápida\"]", [] { return g->app().existe_ventana("calculadora"); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.boton);
    xdotool("key ctrl+k");
    ASSERT_TRUE(g->esperar(paleta_lista));
    xdotool("type --delay 50 documentos");
    xdotool("key Return");
    ASSERT_TRUE(g->esperar([] { return dialogo() == "Documentos recientes"; }));
    // Escape leaves it open; the one press on the button, through its layer, closes it and acts.
    xdotool("key Escape");
    ASSERT_NO_FATAL_FAILURE(pulsar_elemento(c.boton));
    EXPECT_TRUE(g->esperar(c.hecho, 10s));
    EXPECT_TRUE(g->esperar([] { return dialogo().empty(); })) << dialogo();
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const Json guion = {
      {"paginas",
       {{"/productos/crm/",
         {{"tipo", "text/html; charset=utf-8"},
          {"cuerpo",
           "<!doctype html><meta charset=\"utf-8\"><title>CRM</title>"
           "<input id=\"campo\" style=\"box-sizing:border-box;width:100%;height:100vh;font-size:40px\">"}}}}}};
  int rc = 1;
  {
    prueba::ProductosEnVentana entorno(KESTROVA_PANEL_DE_PRUEBA, guion, nullptr, true);
    g = &entorno;
    rc = RUN_ALL_TESTS();
    g = nullptr;
  }
  return rc;
}
