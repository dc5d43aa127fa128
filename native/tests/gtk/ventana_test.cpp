// The program's window on the GTK shell with real WebKitGTK under Xvfb, against the standalone test panel:
// a web view whose web process is killed brings its page back (a product view killed again waits for its
// retry), product pages are drawn on the engine's canvas whatever the theme, and a sign-out answers once the
// main view's browsing data is gone.
#include "gtk/x11.hpp"
#include "productos_en_ventana.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

using prueba_x11::ventana_gtk;

using prueba::Json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

prueba::ProductosEnVentana* g = nullptr;
using prueba::procesos_web;

std::string registro() {
  return prueba::leer_todo(g->casa() / ".local/state" / g->app().paquete().identificador / "logs/kestrova.log");
}

// The rectangle of a web view in its window's X window, in pixels.
std::optional<shell::Rect> en_pantalla(const std::string& vista) {
  GtkWindow* w = ventana_gtk("main");
  auto zona = g->app().asignacion(vista);
  if (!w || !zona) return std::nullopt;
  graphene_rect_t capa;
  if (!gtk_widget_compute_bounds(gtk_window_get_child(w), GTK_WIDGET(w), &capa)) return std::nullopt;
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(w), &sx, &sy);
  return shell::Rect{static_cast<int64_t>(sx + capa.origin.x) + zona->x,
                     static_cast<int64_t>(sy + capa.origin.y) + zona->y, zona->ancho, zona->alto};
}

bool claro(unsigned c) { return (c >> 16 & 0xff) >= 0xf0 && (c >> 8 & 0xff) >= 0xf0 && (c & 0xff) >= 0xf0; }
bool oscuro(unsigned c) { return (c >> 16 & 0xff) < 0x50 && (c >> 8 & 0xff) < 0x50 && (c & 0xff) < 0x50; }

struct Lienzo {
  unsigned fondo = 0;  // the colour of the empty lower right part of the page
  int tinta = 0;       // dark pixels in the page's heading
  bool leido = false;
};

// Samples the product view as the screen shows it: the canvas where the page paints nothing, and the
// heading in its top left corner.
Lienzo lienzo(const std::string& vista) {
  Lienzo l;
  auto r = en_pantalla(vista);
  if (!r || r->ancho < 300 || r->alto < 200) return l;
  auto esquina = prueba_x11::pixeles(ventana_gtk("main"), static_cast<int>(r->x + r->ancho - 40),
                                     static_cast<int>(r->y + r->alto - 40), 1, 1);
  auto titulo = prueba_x11::pixeles(ventana_gtk("main"), static_cast<int>(r->x), static_cast<int>(r->y), 300, 80);
  if (esquina.empty() || titulo.empty()) return l;
  l.fondo = esquina[0];
  for (unsigned c : titulo) l.tinta += oscuro(c);
  l.leido = true;
  return l;
}

void captura(const std::string& nombre) {
  const char* dir = std::getenv("KESTROVA_CAPTURAS");
  if (!dir || !*dir) return;
  fs::create_directories(dir);
  const std::string orden = "import -window " + std::to_string(prueba_x11::xid(ventana_gtk("main"))) + " '" +
                            std::string(dir) + "/" + nombre + ".png' 2>/dev/null";
  (void)std::system(orden.c_str());
}

void tema(const char* t) {
  const bool quiere = std::string(t) == "dark";
  ASSERT_TRUE(g->esperar([] { return g->evaluar("main", "typeof window.__kestrova === 'object'") == true; }));
  g->evaluar("main", std::string("window.__kestrova.invocar('plugin:ventana|tema', {tema: '") + t + "'}), true");
  ASSERT_TRUE(g->esperar([&] {
    gboolean o = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &o, nullptr);
    return (o != FALSE) == quiere;
  }));
}

bool abierto_y_listo(const std::string& clave) {
  return g->esperar([&] {
    auto l = g->listos();
    return std::find(l.begin(), l.end(), clave) != l.end() && g->app().visible("producto-" + clave) == true;
  });
}

TEST(ProcesoWeb, AKilledProductViewLoadsItsPageAgain) {
  const auto antes = procesos_web();
  ASSERT_EQ(g->abrir("crm")["valor"], false);
  ASSERT_TRUE(abierto_y_listo("crm"));
  const std::string pagina = g->url() + "/productos/crm/";
  ASSERT_EQ(g->app().vista_url("producto-crm").value_or(""), pagina);
  ASSERT_EQ(g->evaluar("producto-crm", "window.__marca = 1"), 1);
  std::set<pid_t> suyos;
  for (pid_t p : procesos_web())
    if (!antes.count(p)) suyos.insert(p);
  ASSERT_FALSE(suyos.empty());
  for (pid_t p : suyos) kill(p, SIGKILL);
  // A new document of the same page, in a new process, signed in.
  EXPECT_TRUE(g->esperar([] {
    return g->evaluar("producto-crm",
                      "window.__marca === undefined && document.readyState === 'complete' && "
                      "document.getElementById('sesion').textContent") == "Sesión iniciada";
  }));
  EXPECT_EQ(g->app().vista_url("producto-crm").value_or(""), pagina);
  EXPECT_EQ(g->app().visible("producto-crm"), true);
  EXPECT_NE(registro().find("el proceso web de producto-crm terminó (crashed); se carga de nuevo"), std::string::npos)
      << registro();
}

TEST(ProcesoWeb, AKilledMainViewLoadsTheApplicationPageAgain) {
  ASSERT_TRUE(g->esperar([] { return g->evaluar("main", "document.body.textContent") == "ventana principal"; }));
  ASSERT_EQ(g->evaluar("main", "history.replaceState(null, '', '/p/crm'), window.__marca = 1"), 1);
  // The main view's process is the one alive since before any product view.
  const auto suyos = procesos_web();
  ASSERT_EQ(g->abrir("tareas")["valor"], false);
  ASSERT_TRUE(abierto_y_listo("tareas"));
  std::set<pid_t> del_producto;
  for (pid_t p : procesos_web())
    if (!suyos.count(p)) del_producto.insert(p);
  ASSERT_FALSE(del_producto.empty());
  for (pid_t p : suyos)
    if (!del_producto.count(p)) kill(p, SIGKILL);
  EXPECT_TRUE(g->esperar([] {
    return g->evaluar("main",
                      "window.__marca === undefined && document.readyState === 'complete' && "
                      "location.href + ' ' + document.body.textContent") ==
           "app://localhost/index.html ventana principal";
  }));
  EXPECT_NE(registro().find("el proceso web de main terminó (crashed); se carga de nuevo"), std::string::npos)
      << registro();
  // The session is the native side's: the page asks and is still signed in.
  EXPECT_EQ(g->llamar("sesion_actual", Json::object())["valor"]["email"], "ana@example.com");
}

// Killed again right after it was loaded again, a product view is left unloaded and hidden, the page of
// "main" is told, and no web process is started for it until the retry loads its page.
TEST(ProcesoWeb, AProductViewKilledAgainWaitsForItsRetry) {
  // The listener outlives the test.
  struct Fines {
    std::mutex m;
    std::vector<Json> vistos;
  };
  auto fines = std::make_shared<Fines>();
  g->app().escuchar(std::string(shell::kProcesoTerminado), [fines](const std::string& carga) {
    std::lock_guard l(fines->m);
    fines->vistos.push_back(Json::parse(carga));
  });
  auto recargas = [fines] {
    std::lock_guard l(fines->m);
    std::vector<Json> r;
    for (const auto& f : fines->vistos)
      if (f["vista"] == "producto-facturas") r.push_back(f["recarga"]);
    return r;
  };
  const auto antes = procesos_web();
  auto suyos = [&] {
    std::set<pid_t> r;
    for (pid_t p : procesos_web())
      if (!antes.count(p)) r.insert(p);
    return r;
  };
  auto matar = [&] {
    const auto vivos = suyos();
    for (pid_t p : vivos) kill(p, SIGKILL);
    return vivos;
  };
  auto firmada = [] {
    return g->evaluar("producto-facturas",
                      "document.readyState === 'complete' && "
                      "document.getElementById('sesion').textContent") == "Sesión iniciada";
  };
  ASSERT_EQ(g->abrir("facturas")["valor"], false);
  ASSERT_TRUE(abierto_y_listo("facturas"));
  ASSERT_EQ(matar().size(), 1u);
  ASSERT_TRUE(g->esperar([&] { return recargas().size() == 1 && !suyos().empty() && firmada(); }));
  EXPECT_EQ(recargas()[0], 0);

  const auto segundo = matar();
  ASSERT_EQ(segundo.size(), 1u);
  ASSERT_TRUE(g->esperar([&] { return recargas().size() == 2; }));
  EXPECT_EQ(recargas()[1], nullptr);
  EXPECT_TRUE(g->esperar([] { return g->app().visible("producto-facturas") == false; }));
  EXPECT_TRUE(g->esperar([&] {
    return registro().find(
               "el proceso web de producto-facturas terminó (crashed) otra vez antes de 30 s; queda sin "
               "cargar hasta que se reintente") != std::string::npos;
  })) << registro();
  // The killed process is gone and none took its place.
  EXPECT_TRUE(g->esperar([&] { return !procesos_web().count(*segundo.begin()); }));
  EXPECT_TRUE(suyos().empty());

  const auto listos = g->listos().size();
  EXPECT_EQ(g->llamar("recargar_producto", Json::object())["ok"], true);
  EXPECT_TRUE(g->esperar(
      [&] { return g->listos().size() > listos && g->app().visible("producto-facturas") == true && firmada(); }));
  EXPECT_EQ(suyos().size(), 1u);
  EXPECT_EQ(g->llamar("cerrar_producto", Json::object())["ok"], true);
}

TEST(Fondo, ProductPagesAreDrawnOnTheEnginesCanvasInEitherTheme) {
  struct Caso {
    std::string clave;
    const char* tema_al_abrir;
    const char* tema_despues;
  };
  // A view opened in the dark theme, then the theme switched under it, and one opened in the light theme.
  const Caso casos[] = {
      {"facturas", "dark", "dark"},
      {"facturas", "dark", "light"},
      {"tareas", "light", "dark"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.clave + " " + c.tema_al_abrir + " → " + c.tema_despues);
    tema(c.tema_al_abrir);
    const bool nueva = !g->app().existe_vista("producto-" + c.clave);
    g->abrir(c.clave, std::string(c.tema_al_abrir) == "dark");
    if (nueva) {
      ASSERT_TRUE(abierto_y_listo(c.clave));
    }
    tema(c.tema_despues);
    // The page's own heading in dark text on a light canvas: the page sets neither colour.
    Lienzo l;
    EXPECT_TRUE(g->esperar([&] {
      l = lienzo("producto-" + c.clave);
      return l.leido && claro(l.fondo) && l.tinta > 50;
    }));
    EXPECT_TRUE(claro(l.fondo)) << std::hex << l.fondo;
    EXPECT_GT(l.tinta, 50);
    captura(std::string("producto-") + c.tema_al_abrir + "-" + c.tema_despues);
  }
  tema("light");
}

// Last: it signs out.
TEST(Salida, TheSignOutAnswersOnceTheMainViewsDataIsGone) {
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    SCOPED_TRACE(vuelta);
    ASSERT_TRUE(g->esperar([] { return g->evaluar("main", "document.readyState") == "complete"; }));
    ASSERT_EQ(g->evaluar("main", "localStorage.setItem('ksv.prueba', '1'), localStorage.getItem('ksv.prueba')"), "1");
    // As the page signs out: the key goes in as soon as the command answers.
    ASSERT_EQ(g->evaluar("main",
                         "window.__fin = false, window.__kestrova.invocar('cerrar_sesion').catch(() => {})"
                         ".then(() => { localStorage.setItem('ksv.forzarCuenta', '1'); window.__fin = true; }), 0"),
              0);
    ASSERT_TRUE(g->esperar([] { return g->evaluar("main", "window.__fin") == true; }));
    ASSERT_TRUE(g->app().vista_recargar("main"));
    ASSERT_TRUE(g->esperar(
        [] { return g->evaluar("main", "window.__fin === undefined && document.readyState") == "complete"; }));
    EXPECT_EQ(g->evaluar("main", "localStorage.getItem('ksv.forzarCuenta')"), "1");
    EXPECT_EQ(g->evaluar("main", "localStorage.getItem('ksv.prueba')"), nullptr);
    ASSERT_EQ(g->evaluar("main", "localStorage.removeItem('ksv.forzarCuenta'), 0"), 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  int rc = 1;
  {
    prueba::ProductosEnVentana entorno(KESTROVA_PANEL_DE_PRUEBA, Json::object());
    g = &entorno;
    rc = RUN_ALL_TESTS();
    g = nullptr;
  }
  return rc;
}
