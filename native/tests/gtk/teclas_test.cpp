// The window's shortcuts with the focus inside a product, on the GTK shell under Xvfb: the real front-end in
// the main window, signed in against the standalone test panel, and keys typed with xdotool as a person
// types them.
#include "gtk/x11.hpp"
#include "productos_en_ventana.hpp"

#include <gtest/gtest.h>

#include <atomic>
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

// Clicks the middle of a web view, in the main window's X window.
void pulsar_en(const std::string& vista) {
  GtkWindow* w = ventana_gtk("main");
  auto zona = g->app().asignacion(vista);
  ASSERT_TRUE(w && zona);
  graphene_rect_t capa;
  ASSERT_TRUE(gtk_widget_compute_bounds(gtk_window_get_child(w), GTK_WIDGET(w), &capa));
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(w), &sx, &sy);
  const long x = static_cast<long>(sx + capa.origin.x) + zona->x + zona->ancho / 2;
  const long y = static_cast<long>(sy + capa.origin.y) + zona->y + zona->alto / 2;
  xdotool("mousemove --window " + std::to_string(prueba_x11::xid(w)) + " " + std::to_string(x) + " " +
          std::to_string(y) + " click 1");
}

Json en_principal(const std::string& js) { return g->evaluar("main", js); }

bool paleta_abierta() {
  return en_principal("!!document.querySelector('[role=\"dialog\"] [role=\"combobox\"]')") == true;
}
Json campo() { return g->evaluar("producto-crm", "document.getElementById('campo').value"); }

TEST(Teclas, WindowShortcutsReachTheMainPageWhileAProductHoldsTheFocus) {
  // The signed-in home of the real page lists the panel's products.
  ASSERT_TRUE(g->esperar(
      [] {
        return en_principal(
                   "location.pathname === '/' && [...document.querySelectorAll('nav button')]"
                   ".some(b => b.textContent.includes('CRM'))") == true;
      },
      60s));
  ASSERT_EQ(en_principal("[...document.querySelectorAll('nav button')].find(b => b.textContent.includes('CRM'))"
                         ".click(), location.pathname"),
            "/p/crm");
  ASSERT_TRUE(g->esperar([] { return g->app().visible("producto-crm") == true && campo() == ""; }, 30s));

  // A plain letter stays with the product page's input.
  pulsar_en("producto-crm");
  ASSERT_TRUE(g->esperar([] { return g->evaluar("producto-crm", "document.activeElement.id") == "campo"; }));
  xdotool("type --delay 50 ab");
  EXPECT_TRUE(g->esperar([] { return campo() == "ab"; })) << campo();

  // Command + K opens the main page's palette, which takes the keys typed next; the product gets nothing.
  xdotool("key ctrl+k");
  ASSERT_TRUE(g->esperar(paleta_abierta));
  xdotool("type --delay 50 cal");
  EXPECT_TRUE(g->esperar(
      [] { return en_principal("document.querySelector('[role=\"dialog\"] [role=\"combobox\"]').value") == "cal"; }));
  EXPECT_EQ(campo(), "ab");
  xdotool("key Escape");
  ASSERT_TRUE(g->esperar([] { return !paleta_abierta() && g->app().visible("producto-crm") == true; }));

  // Command + 1 goes home from inside the product.
  pulsar_en("producto-crm");
  ASSERT_TRUE(g->esperar([] { return g->evaluar("producto-crm", "document.activeElement.id") == "campo"; }));
  xdotool("key ctrl+1");
  EXPECT_TRUE(g->esperar([] { return en_principal("location.pathname") == "/"; }));
  EXPECT_TRUE(g->esperar([] { return g->app().visible("producto-crm") == false; }));
  EXPECT_EQ(campo(), "ab");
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
