// Product views on the GTK shell with real WebKitGTK under Xvfb, against the standalone test panel: opened
// through the one-time ticket and revealed, switched away from and back, links to outside sites handed to
// the system browser, new windows loaded in the same view, an embedded outside frame left in its frame,
// files built in the page saved to Downloads, and pages that leave by a timer.
#include "productos/descargas.hpp"
#include "productos_en_ventana.hpp"

#include "base/url.hpp"
#include "shell/politica.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using prueba::Json;
using namespace std::chrono_literals;

prueba::ProductosEnVentana* g = nullptr;

std::string url_de(const std::string& etiqueta) { return g->app().vista_url(etiqueta).value_or(""); }

// The text of an element of the product page, once the page shows it.
std::string texto(const std::string& etiqueta, const std::string& id) {
  Json v;
  g->esperar([&] {
    v = g->evaluar(etiqueta, "(document.getElementById('" + id + "') || {}).textContent || null");
    return v.is_string();
  });
  return v.is_string() ? v.get<std::string>() : "";
}

// Clicks a link of the product page (a user gesture, as a person's click is).
void pulsar(const std::string& etiqueta, const std::string& id) {
  ASSERT_TRUE(texto(etiqueta, id).size() > 0) << id;
  g->evaluar(etiqueta, "document.getElementById('" + id + "').click(), true");
}

TEST(Productos, OpenedThroughTheTicketRevealedAndSwitched) {
  auto& app = g->app();
  Json r = g->abrir("crm");
  ASSERT_EQ(r, Json({{"ok", true}, {"valor", false}}));
  ASSERT_TRUE(g->esperar([] { return g->listos().size() == 1; }));
  EXPECT_EQ(g->listos()[0], "crm");
  EXPECT_EQ(app.visible("producto-crm"), true);
  EXPECT_EQ(url_de("producto-crm"), g->url() + "/productos/crm/");
  EXPECT_EQ(texto("producto-crm", "sesion"), "Sesión iniciada");
  EXPECT_EQ(g->evaluar("producto-crm", "navigator.userAgent"), "Mozilla/5.0 KestrovaApp/" + app.paquete().version);
  // No page bridge in a product view.
  EXPECT_EQ(g->evaluar("producto-crm", "typeof window.__kestrova + (window.webkit ? 'w' : '')"), "undefined");

  ASSERT_EQ(g->abrir("tareas")["valor"], false);
  EXPECT_EQ(app.visible("producto-crm"), false);
  ASSERT_TRUE(g->esperar([] { return g->listos().size() == 2; }));
  EXPECT_EQ(g->abrir("crm")["valor"], true);
  EXPECT_EQ(app.visible("producto-crm"), true);
  EXPECT_EQ(app.visible("producto-tareas"), false);
}

TEST(Productos, LinksInsideAProductView) {
  ASSERT_EQ(g->abrir("crm")["valor"], true);
  const std::string raiz = g->url() + "/productos/crm/";
  // Another page of the product loads in the view.
  pulsar("producto-crm", "otra");
  ASSERT_TRUE(g->esperar([&] { return url_de("producto-crm") == raiz + "otra"; }));
  // An outside site goes to the system browser; the view stays.
  pulsar("producto-crm", "externo");
  ASSERT_TRUE(g->esperar([] { return !g->navegador().empty(); }));
  EXPECT_EQ(g->navegador(), std::vector<std::string>{"https://externo.example/"});
  EXPECT_EQ(url_de("producto-crm"), raiz + "otra");
  // Both kinds of new window load in the same view; no other view appears.
  const auto vistas = g->app().vistas();
  pulsar("producto-crm", "nueva");
  ASSERT_TRUE(g->esperar([&] { return url_de("producto-crm") == raiz + "nueva"; }));
  pulsar("producto-crm", "abrir");
  ASSERT_TRUE(g->esperar([&] { return url_de("producto-crm") == raiz + "ventana"; }));
  EXPECT_EQ(g->app().vistas(), vistas);
  EXPECT_EQ(g->navegador().size(), 1u);
}

TEST(Productos, AnEmbeddedOutsideFrameStaysInItsFrame) {
  ASSERT_EQ(g->abrir("crm")["valor"], true);
  const std::string raiz = g->url() + "/productos/crm/";
  const auto antes = g->navegador().size();
  pulsar("producto-crm", "marco");
  ASSERT_TRUE(g->esperar([&] { return url_de("producto-crm") == raiz + "marco"; }));
  // The frame loads where it is (the outside host serves it) and nothing is handed to the browser.
  ASSERT_TRUE(g->esperar([] { return g->peticiones("/externo/marco") == 1; }));
  g->app().esperar([] { return false; }, 500ms);
  EXPECT_EQ(g->navegador().size(), antes);
  EXPECT_EQ(url_de("producto-crm"), raiz + "marco");
}

// A file built in the page (a blob of the product's origin) lands in Downloads like any download, whether
// the click saves it at once or a timer does later, without a gesture; the view stays on its page.
TEST(Productos, FilesBuiltInThePageLandInDownloads) {
  ASSERT_EQ(g->abrir("crm")["ok"], true);
  ASSERT_TRUE(g->esperar([] {
    const auto l = g->listos();
    return std::find(l.begin(), l.end(), "crm") != l.end();
  }));
  const std::string pagina = url_de("producto-crm");
  const std::string carpeta = g->app().carpetas().descargas;
  auto& descargas = g->app().estado<kestrova::Descargas>();
  const std::pair<const char*, std::string> casos[] = {
      {"exportar", carpeta + "/clientes.csv"},
      {"exportar-luego", carpeta + "/clientes (1).csv"},
  };
  for (const auto& [enlace, ruta] : casos) {
    pulsar("producto-crm", enlace);
    ASSERT_TRUE(g->esperar([&] { return descargas.ultima() == ruta; })) << enlace;
    EXPECT_EQ(prueba::leer_todo(ruta), "cliente;importe\nAna;10\n") << enlace;
    EXPECT_EQ(descargas.recientes().front().ruta, ruta);
    EXPECT_EQ(url_de("producto-crm"), pagina);
  }
}

// The web processes of this program alive now.
std::size_t procesos_web() {
  const auto todos = prueba::procesos_descendientes();
  return std::count_if(todos.begin(), todos.end(), [](const auto& p) { return p.second == "WebKitWebProces"; });
}

// Files that the engine does not display, served without "attachment", land in Downloads: a link to a zip,
// a page's timer sending the view to a binary file, and one sending it to a blob of no type that the page
// built. The view stays on its page.
TEST(Productos, FilesTheEngineDoesNotShowLandInDownloads) {
  ASSERT_EQ(g->abrir("crm")["valor"], true);
  const std::string raiz = g->url() + "/productos/crm/";
  const std::string carpeta = g->app().carpetas().descargas;
  auto& descargas = g->app().estado<kestrova::Descargas>();
  struct Caso {
    std::string pagina;  // where the view goes first
    std::string enlace;  // what is clicked there; empty: the page's timer leaves by itself
    std::string archivo;
    std::string contenido;
  };
  const Caso casos[] = {
      {raiz + "archivos", "zip", "datos.zip", "PK datos comprimidos\n"},
      {raiz + "ir?a=" + raiz + "datos.dat", "", "datos.dat", "datos binarios\n"},
      {raiz + "blob", "", "", std::string("PK\0\1", 4)},
  };
  for (const auto& c : casos) {
    const auto antes = descargas.recientes().size();
    g->evaluar("producto-crm", "location.href = " + Json(c.pagina).dump() + ", true");
    ASSERT_TRUE(g->esperar([&] { return url_de("producto-crm") == c.pagina; })) << c.pagina;
    if (!c.enlace.empty()) pulsar("producto-crm", c.enlace);
    ASSERT_TRUE(g->esperar([&] { return descargas.recientes().size() > antes; })) << c.pagina;
    const auto ruta = descargas.recientes().front().ruta;
    if (!c.archivo.empty()) {
      EXPECT_EQ(ruta, carpeta + "/" + c.archivo);
    }
    EXPECT_EQ(prueba::leer_todo(ruta), c.contenido) << c.pagina;
    EXPECT_EQ(url_de("producto-crm"), c.pagina);
  }
}

// A product page that sends its view elsewhere from a timer (no gesture): each target is decided by the
// full rules before the main frame shows anything of it, the view staying on its page. An outside page
// that answers, one that cannot be reached, an own page that answers 302 to an outside host: the system
// browser opens each once, each from another product's view, as a view opens it for such pages once every
// 10 s at most (a second outside page from the same view meanwhile opens nothing). The panel's sign-in
// page, reached directly or through a redirect, starts a re-entry, which brings the view back to the page
// it was on.
TEST(Productos, APageThatLeavesByATimerIsDecidedBeforeAnythingShows) {
  auto u = base::url::analizar(g->url());
  ASSERT_TRUE(u);
  const std::string fuera = "https://localhost:" + std::to_string(u->puerto) + "/externo/marco";
  struct Caso {
    std::string clave;
    std::string destino;
    std::string navegador;  // what the browser gets; empty: nothing, or a re-entry when `reentrada`
    bool reentrada = false;
  };
  const std::string crm = g->url() + "/productos/crm/";
  const Caso casos[] = {
      {"crm", fuera, fuera},
      {"crm", "https://otro.example/temporizador", ""},
      {"tareas", "https://externo.example/temporizador", "https://externo.example/temporizador"},
      {"facturas", g->url() + "/productos/facturas/redirigida", "https://externo.example/redirigida"},
      {"crm", g->url() + "/entrar", "", true},
      {"crm", crm + "caducar", "", true},  // the product's own redirect to the sign-in page
  };
  for (const auto& c : casos) {
    const std::string vista = "producto-" + c.clave;
    if (g->abrir(c.clave)["valor"] != true) {
      ASSERT_TRUE(g->esperar([&] {
        const auto l = g->listos();
        return std::find(l.begin(), l.end(), c.clave) != l.end();
      })) << c.clave;
    }
    const std::string ir = g->url() + "/productos/" + c.clave + "/ir?a=" + c.destino;
    const auto abiertas = g->navegador().size();
    const auto tickets = g->peticiones("/api/oidc/ticket");
    const auto puentes = g->peticiones("/app/entrar");
    g->evaluar(vista, "location.href = " + Json(ir).dump() + ", true");
    ASSERT_TRUE(g->esperar([&] { return url_de(vista) == ir; })) << c.destino;
    if (c.reentrada) {
      ASSERT_TRUE(g->esperar([&] { return g->peticiones("/api/oidc/ticket") > tickets; })) << c.destino;
      ASSERT_TRUE(g->esperar([&] { return g->peticiones("/app/entrar") > puentes; })) << c.destino;
    } else if (!c.navegador.empty()) {
      ASSERT_TRUE(g->esperar([&] { return g->navegador().size() > abiertas; })) << c.destino;
      EXPECT_EQ(g->navegador().back(), c.navegador);
    } else {
      ASSERT_TRUE(g->esperar([&] { return g->peticiones("/productos/" + c.clave + "/ir") > 0; })) << c.destino;
    }
    // The timer page is still there (its element, not an error page), and nothing else happened.
    ASSERT_TRUE(g->esperar([&] { return url_de(vista) == ir && texto(vista, "ir") == "ir"; }))
        << c.destino << " " << url_de(vista);
    g->app().esperar([] { return false; }, 500ms);
    EXPECT_EQ(url_de(vista), ir) << c.destino;
    EXPECT_EQ(g->navegador().size(), abiertas + (c.navegador.empty() ? 0 : 1)) << c.destino;
  }
}

// A page that sends its view to an outside site every 5 ms from a timer, 1,000 times, while it embeds an
// outside page: the frame loads, and another product opens right after. However long the flood takes, the
// view starts no more than the rules let it: in each `kSinGesto` the system browser once at most and
// `kAjenasEnCurso` outside navigations, so the web processes alive at once stay within that many (and the
// frame's) above those before the flood.
TEST(Productos, APageFloodingOutsideNavigationsStartsFewProcesses) {
  using shell::politica::kAjenasEnCurso;
  using shell::politica::kSinGesto;
  // Another product's view is closed first, to be opened again after the flood.
  ASSERT_EQ(g->abrir("facturas")["ok"], true);
  ASSERT_EQ(g->llamar("cerrar_producto", Json::object())["ok"], true);
  ASSERT_FALSE(g->app().existe_vista("producto-facturas"));
  ASSERT_EQ(g->abrir("crm")["ok"], true);
  ASSERT_TRUE(g->esperar([] { return g->app().visible("producto-crm") == true; }));
  const auto listos = [] {
    const auto l = g->listos();
    return std::count(l.begin(), l.end(), "facturas");
  };
  const auto facturas = listos();
  const auto marcos = g->peticiones("/externo/marco");
  const auto abiertas = g->navegador().size();
  const auto antes = procesos_web();
  std::atomic<bool> seguir = true;
  std::atomic<std::size_t> maximo = 0;
  std::thread contador([&] {
    while (seguir) {
      maximo = std::max<std::size_t>(maximo, procesos_web());
      std::this_thread::sleep_for(20ms);
    }
  });
  const auto inicio = std::chrono::steady_clock::now();
  const std::string pagina = g->url() + "/productos/crm/inundar";
  g->evaluar("producto-crm", "location.href = " + Json(pagina).dump() + ", true");
  const bool terminada = g->esperar([&] { return texto("producto-crm", "fin") == "hecho"; }, 60s);
  seguir = false;
  contador.join();
  const bool otro =
      terminada && g->abrir("facturas")["valor"] == false && g->esperar([&] { return listos() > facturas; });
  const auto navegador = g->navegador().size();
  const auto inundadas = g->peticiones("/externo/inundado");
  // Every decision counted above was taken since `inicio`.
  const std::size_t periodos = 1 + (std::chrono::steady_clock::now() - inicio) / kSinGesto;
  std::printf(
      "web processes alive at once during the flood: %zu (%zu before); outside pages requested: %zu, "
      "in %zu period(s) of %llds\n",
      maximo.load(), antes, inundadas, periodos, static_cast<long long>(kSinGesto.count()));
  ASSERT_TRUE(terminada);
  EXPECT_TRUE(otro);
  EXPECT_LE(inundadas, kAjenasEnCurso * periodos);
  EXPECT_LE(maximo.load(), antes + kAjenasEnCurso * periodos + 1);
  EXPECT_EQ(g->peticiones("/externo/marco"), marcos + 1);
  EXPECT_LE(navegador, abiertas + periodos);
  EXPECT_EQ(url_de("producto-crm"), pagina);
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
    // "ir?a=URL" goes to URL from a timer once per tab; "redirigida" answers 302 to an outside host;
    // "inundar" embeds an outside frame and then sends the view outside every 5 ms, 1,000 times; "datos.zip"
    // and "datos.dat" are files without "attachment"; "blob" sends the view to a blob of no type it built.
    const Json ir = {
        {"tipo", "text/html; charset=utf-8"},
        {"cuerpo",
         "<!doctype html><p id=\"ir\">ir</p><script>const a = new URLSearchParams(location.search).get('a');"
         "if (a && !sessionStorage.getItem(location.search)) {sessionStorage.setItem(location.search, '1');"
         "setTimeout(() => { location.href = a; }, 300);}</script>"}};
    const Json paginas = {
        {"/productos/crm/ir", ir},
        {"/productos/tareas/ir", ir},
        {"/productos/facturas/ir", ir},
        {"/productos/facturas/redirigida",
         {{"estado", 302}, {"cabeceras", {{"Location", "https://externo.example/redirigida"}}}}},
        {"/productos/crm/inundar",
         {{"tipo", "text/html; charset=utf-8"},
          {"cuerpo",
           "<!doctype html><p id=\"fin\">no</p><script>const fuera = 'https://localhost:' + location.port;"
           "const f = document.createElement('iframe'); f.src = fuera + '/externo/marco'; document.body.append(f);"
           "addEventListener('load', () => { let n = 0; const t = setInterval(() => {"
           " location.href = fuera + '/externo/inundado?n=' + n;"
           " if (++n === 1000) { clearInterval(t); document.getElementById('fin').textContent = 'hecho'; } }, 5);"
           " });</script>"}}},
        {"/productos/crm/archivos",
         {{"tipo", "text/html; charset=utf-8"}, {"cuerpo", "<!doctype html><a id=\"zip\" href=\"datos.zip\">zip</a>"}}},
        {"/productos/crm/datos.zip", {{"tipo", "application/zip"}, {"cuerpo", "PK datos comprimidos\n"}}},
        {"/productos/crm/datos.dat", {{"tipo", "application/octet-stream"}, {"cuerpo", "datos binarios\n"}}},
        {"/productos/crm/blob",
         {{"tipo", "text/html; charset=utf-8"},
          {"cuerpo",
           "<!doctype html><p>blob</p><script>setTimeout(() => { location.href = "
           "URL.createObjectURL(new Blob([new Uint8Array([80, 75, 0, 1])])); }, 300);</script>"}}},
    };
    prueba::ProductosEnVentana entorno(KESTROVA_PANEL_DE_PRUEBA,
                                       Json{{"externo", "https://externo.example/"}, {"paginas", paginas}});
    g = &entorno;
    rc = RUN_ALL_TESTS();
    g = nullptr;
  }
  return rc;
}
