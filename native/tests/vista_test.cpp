// Product web views through the headless shell and the HTTPS test panel: opening, reuse, eviction,
// ordering numbers, reveal and its fallback, the small commands, and the faults around sign-out.
#include "productos/vista.hpp"
#include "acceso/reentrada.hpp"
#include "acceso/sesion.hpp"
#include "apoyo.hpp"
#include "panel_de_prueba.hpp"
#include "productos/productos.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kestrova::Productos;
using prueba::AppDePrueba;
using prueba::Guion;
using prueba::Respuesta;
using shell::Json;

namespace {

// Tests the product web views end to end. The commands that open, hide, move and close a product
// run in a test app that records the shell operations it is asked for, while a local HTTPS panel
// answers ticket requests and records them. The fixture Vistas signs a person in, lists eight
// products under the panel's address and numbers the tickets it issues. NavegacionEnVista adds
// pedir, which simulates one navigation or new-window request and collects what followed.
// Reentrada builds on that to lose a product session and follow the re-entry. The
// ReglasDeReentrada tests call the re-entry rules directly, with fixed instants.
TEST(AgenteConMarca, CleansTheBaseAndTheVersion) {
  struct Caso {
    std::string base, version, esperado;
  };
  const std::string largo(500, 'a');
  // The base is trimmed and its control characters are removed, including tabs, newlines and
  // U+0085, and it is cut to 400 characters. An empty base gives only the suffix. The version
  // loses +, spaces and /, and the rc case is cut from 29 to its first 24 characters.
  const Caso casos[] = {
      {"", "1.4.0", "KestrovaApp/1.4.0"},
      {" \t ", "1.4.0", "KestrovaApp/1.4.0"},
      {"Mozilla/5.0\t(X11)\n", "1.4.0", "Mozilla/5.0(X11) KestrovaApp/1.4.0"},
      {"Mozilla/5.0  ", "1.4.0", "Mozilla/5.0 KestrovaApp/1.4.0"},
      {"Mo\xc2\x85zilla", "1", "Mozilla KestrovaApp/1"},  // U+0085 is a control character
      {largo, "1", std::string(400, 'a') + " KestrovaApp/1"},
      {"UA", "1.4.0+build.7", "UA KestrovaApp/1.4.0build.7"},
      {"UA", "1.0.0-rc.1.2.3.4.5.6.7.8.9.10", "UA KestrovaApp/1.0.0-rc.1.2.3.4.5.6.7.8"},
      {"UA", "1 / 2", "UA KestrovaApp/12"},
  };
  for (const auto& c : casos) EXPECT_EQ(kestrova::vista::agente_con_marca(c.base, c.version), c.esperado) << c.base;
}

struct Vistas : ::testing::Test {
  prueba::PanelDePrueba panel;
  // Members are built in declaration order, so panel exists before base reads its url, and app
  // exists before productos binds to its state.
  prueba::Entorno base{"KESTROVA_PANEL_URL", panel.url()};
  AppDePrueba app;
  Productos& productos = app->estado<Productos>();
  // The last ordering number handed out by args; each call without an explicit number takes the
  // next one.
  uint64_t secuencia = 0;

  void SetUp() override {
    auto& s = app->estado<kestrova::Sesion>();
    s.activa = kestrova::Activa{.persona = {.email = "ana@kestrova.com", .nombre = std::nullopt},
                                .access_token = "acceso-1",
                                .caduca = app->ahora() + std::chrono::hours(10)};
    // Re-entry tests use keys of their own: the limiter lives as long as the process.
    for (std::string k : {"crm", "tareas", "facturas", "agenda", "notas", "wiki", "correo", "chat"})
      productos.lista.push_back({.clave = k,
                                 .nombre = "Nombre " + k,
                                 .url = panel.url() + "/productos/" + k + "/",
                                 .icono = {},
                                 .servicio = {}});
    productos.fijar_internos({"127.0.0.1"});
    // The counter is shared by every copy of the handler, so tickets come out as t-1, t-2 and so
    // on, and a URL shows which request it came from.
    auto n = std::make_shared<std::atomic<int>>(0);
    panel.manejar("POST", "/api/oidc/ticket", [n](const prueba::PeticionRecibida&) {
      return Guion::json({{"ticket", "t-" + std::to_string(++*n)}});
    });
  }

  // The zone is fractional on purpose. The first test expects it rounded to whole pixels: 10.5→11,
  // -0.5→-1, 800.4→800, 599.5→600.
  Json args(const std::string& clave, std::optional<uint64_t> numero = std::nullopt) {
    Json a = {{"clave", clave},
              {"zona", {{"x", 10.5}, {"y", -0.5}, {"ancho", 800.4}, {"alto", 599.5}}},
              {"oscuro", true},
              {"agente", "Mozilla/5.0 (X11)"}};
    a["secuencia"] = numero ? *numero : ++secuencia;
    return a;
  }
  Respuesta abrir(const std::string& clave, std::optional<uint64_t> numero = std::nullopt) {
    return app.llamar("abrir_producto", args(clave, numero));
  }
  Json vista(const std::string& clave) { return app->vista("producto-" + clave); }
  // A missing view or a missing field reads as not visible.
  bool visible(const std::string& clave) { return vista(clave).value("visible", false); }
  // The first page after the bridge finishes loading.
  void cargar(const std::string& clave, const std::string& ruta = "") {
    ASSERT_TRUE(app->simular_carga("producto-" + clave, panel.url() + "/productos/" + clave + "/" + ruta, true));
  }
  // Opens a product and loads its page; the view is then loaded and shown.
  void abrir_y_cargar(const std::string& clave) {
    // false is the answer for a view that was just created and has not loaded yet.
    ASSERT_EQ(abrir(clave).valor, false);
    cargar(clave);
    ASSERT_TRUE(visible(clave)) << clave;
  }
  std::vector<std::string> listos() {
    std::vector<std::string> r;
    // Gathers the keys carried by each producto-listo event, in the order they were emitted.
    for (const auto& e : app.eventos("producto-listo")) r.push_back(e["carga"]);
    return r;
  }
};

TEST_F(Vistas, FirstOpenCreatesAHiddenViewOnTheBridgeAndRevealsItAfterTheBridge) {
  // A zoom set before any view exists is applied to the view created next.
  productos.fijar_zoom(1.25);
  EXPECT_EQ(abrir("crm").valor, false);
  auto creadas = app.ops("crear_vista");
  ASSERT_EQ(creadas.size(), 1u);
  const Json& c = creadas[0];
  EXPECT_EQ(c["etiqueta"], "producto-crm");
  EXPECT_EQ(c["ventana"], "main");
  // The view starts on the panel's bridge page, carrying the first ticket and the product path
  // percent-encoded as volver.
  EXPECT_EQ(c["url"], panel.url() + "/app/entrar?ticket=t-1&volver=%2Fproductos%2Fcrm%2F");
  EXPECT_EQ(c["agente"], "Mozilla/5.0 (X11) KestrovaApp/" + app->paquete().version);
  EXPECT_EQ(c["zona"], Json({{"x", 11}, {"y", -1}, {"ancho", 800}, {"alto", 600}}));
  EXPECT_EQ(c["fondo"], "#121214");
  EXPECT_FALSE(visible("crm"));
  EXPECT_EQ(vista("crm")["zoom"], 1.25);
  auto ticket = panel.peticiones("/api/oidc/ticket");
  ASSERT_EQ(ticket.size(), 1u);
  EXPECT_EQ(ticket[0].cabecera("authorization"), "Bearer acceso-1");

  // The bridge page does not reveal; the product page does, once.
  ASSERT_TRUE(app->simular_carga("producto-crm", panel.url() + "/app/entrar?ticket=t-1", false));
  ASSERT_TRUE(app->simular_carga("producto-crm", panel.url() + "/app/entrar?ticket=t-1", true));
  EXPECT_FALSE(visible("crm"));
  EXPECT_TRUE(listos().empty());
  cargar("crm");
  EXPECT_TRUE(visible("crm"));
  EXPECT_EQ(listos(), std::vector<std::string>{"crm"});

  // Light theme background for the next one; switching back answers true at once.
  Json claro = args("tareas");
  // Only oscuro changes here, which selects the light background.
  claro["oscuro"] = false;
  EXPECT_EQ(app.llamar("abrir_producto", claro).valor, false);
  EXPECT_EQ(app.ops("crear_vista").back()["fondo"], "#fafafa");
  EXPECT_FALSE(visible("crm"));
  // The log is cleared so the check below proves that switching back created no view.
  app->limpiar_registro();
  EXPECT_EQ(abrir("crm").valor, true);
  EXPECT_TRUE(visible("crm"));
  EXPECT_TRUE(app.ops("crear_vista").empty());
  // Opening tareas asked for the second ticket; returning to crm asked for none.
  EXPECT_EQ(panel.peticiones("/api/oidc/ticket").size(), 2u);
}

TEST_F(Vistas, WhichFinishedLoadsReveal) {
  struct Caso {
    std::string url;
    bool revela;
  };
  // Only the bridge path itself, exactly /app/entrar with or without a query, holds back the
  // reveal. A trailing slash or another origin counts as the product's page.
  const Caso casos[] = {
      {panel.url() + "/app/entrar", false},    {panel.url() + "/app/entrar?ticket=x&volver=%2F", false},
      {panel.url() + "/app/entrar/", true},    {"https://otro.example/app/entrar", true},
      {panel.url() + "/productos/crm/", true},
  };
  for (const auto& c : casos) {
    // Every case closes first, so each open starts from a new, unloaded view.
    app.llamar("cerrar_producto");
    ASSERT_EQ(abrir("crm").valor, false);
    ASSERT_TRUE(app->simular_carga("producto-crm", c.url, true));
    EXPECT_EQ(visible("crm"), c.revela) << c.url;
    EXPECT_EQ(productos.esta_cargado("crm"), c.revela) << c.url;
  }
}

TEST_F(Vistas, AtMostThreeOtherViewsStayAliveLeastRecentlyUsedGoesFirst) {
  // After four opens, the use order is crm, tareas, facturas, agenda. Reopening crm moves it to
  // the end, which makes tareas the oldest.
  for (std::string k : {"crm", "tareas", "facturas", "agenda"}) abrir_y_cargar(k);
  EXPECT_EQ(abrir("crm").valor, true);  // crm is now the most recent
  abrir_y_cargar("notas");              // evicts tareas, the least recently used
  EXPECT_EQ(vista("tareas"), nullptr);
  for (std::string k : {"crm", "facturas", "agenda", "notas"}) EXPECT_NE(vista(k), nullptr) << k;
  EXPECT_FALSE(productos.esta_cargado("tareas"));
  // The open view comes last, and the three kept views precede it in order of use.
  EXPECT_EQ(productos.vistas().recientes, (std::vector<std::string>{"facturas", "agenda", "crm", "notas"}));
  // Its next opening starts unloaded, on a fresh ticket.
  EXPECT_EQ(abrir("tareas").valor, false);
  EXPECT_EQ(vista("facturas"), nullptr);
}

TEST_F(Vistas, OverlappingOpensOfANewKeyCreateOneView) {
  Guion lento = Guion::json({{"ticket", "t-lento"}});
  // The 300 ms delay keeps the first open waiting on its ticket while the second open starts.
  lento.espera = std::chrono::milliseconds(300);
  panel.responder("POST", "/api/oidc/ticket", lento);
  auto primera = app.empezar("abrir_producto", args("crm"));
  ASSERT_TRUE(app->esperar([&] { return panel.peticiones("/api/oidc/ticket").size() == 1; }));
  // The second open finds the key already being created and joins it, so only one view is made.
  // creando is empty once both have answered.
  EXPECT_EQ(abrir("crm").valor, false);
  EXPECT_EQ(app.esperar(primera).valor, false);
  EXPECT_EQ(app.ops("crear_vista").size(), 1u);
  EXPECT_TRUE(productos.vistas().creando.empty());
}

TEST_F(Vistas, OrderingNumbersOfShowAndHide) {
  abrir_y_cargar("crm");  // number 1
  ASSERT_EQ(abrir("tareas", 5).valor, false);
  // An older hide is ignored; a newer one hides and keeps a later reveal from showing.
  EXPECT_EQ(app.llamar("ocultar_producto", {{"secuencia", 4}}).valor, nullptr);
  EXPECT_FALSE(productos.suprimido());
  EXPECT_EQ(app.llamar("ocultar_producto", {{"secuencia", 6}}).valor, nullptr);
  EXPECT_TRUE(productos.suprimido());
  cargar("tareas");
  EXPECT_FALSE(visible("tareas"));
  EXPECT_TRUE(productos.esta_cargado("tareas"));
  // An open older than that hide still shows a loaded view, but leaves the views suppressed.
  EXPECT_EQ(abrir("crm", 3).valor, true);
  EXPECT_TRUE(visible("crm"));
  EXPECT_TRUE(productos.suprimido());
  // facturas at 4 is also older than the hide at 6, so its finished load stays hidden.
  EXPECT_EQ(abrir("facturas", 4).valor, false);
  cargar("facturas");
  EXPECT_FALSE(visible("facturas"));
  // A newer open clears it.
  EXPECT_EQ(abrir("tareas", 7).valor, true);
  EXPECT_TRUE(visible("tareas") && !productos.suprimido());
}

TEST_F(Vistas, APageSwitchBetweenLiveViewsIsDoneInTheTurnOfItsCalls) {
  abrir_y_cargar("crm");
  abrir_y_cargar("tareas");
  struct Caso {
    std::string clave, antes;
    std::optional<std::string> ruta;
  };
  const Caso casos[] = {{"crm", "tareas", std::nullopt}, {"tareas", "crm", "/productos/tareas/lista"}};
  for (const auto& c : casos) {
    app->limpiar_registro();
    Json a = args(c.clave);
    if (c.ruta) a["ruta"] = *c.ruta;
    // The page hides the view it leaves, then opens the other: both are done before the loop turns again,
    // so no frame falls between them.
    auto oculta = app.empezar("ocultar_producto", {{"secuencia", ++secuencia}});
    auto abierta = app.empezar("abrir_producto", a);
    std::vector<std::string> hechas;
    // registro holds every logged operation since the clear, in order; entries without op are
    // skipped.
    for (const auto& op : app->registro())
      if (op.contains("op")) hechas.push_back(op["op"].get<std::string>() + " " + op.value("etiqueta", ""));
    // The hide's, then the open's own of the key open before.
    std::vector<std::string> esperadas = {"vista_ocultar producto-" + c.antes, "vista_ocultar producto-" + c.antes,
                                          "vista_mover producto-" + c.clave, "vista_redimensionar producto-" + c.clave};
    if (c.ruta) esperadas.push_back("vista_navegar producto-" + c.clave);
    esperadas.push_back("vista_mostrar producto-" + c.clave);
    EXPECT_EQ(hechas, esperadas);
    EXPECT_TRUE(visible(c.clave) && !visible(c.antes));
    // The answers are awaited only after the log is checked, because both calls already did their
    // shell work within their own turn.
    EXPECT_EQ(app.esperar(oculta).valor, nullptr);
    EXPECT_EQ(app.esperar(abierta).valor, true);
  }
}

TEST_F(Vistas, WhileTheProductListIsHeldASwitchWaitsForIt) {
  abrir_y_cargar("crm");
  abrir_y_cargar("tareas");
  // Holding the product list's mutex from the test blocks the switch; the ASSERT stops the test if
  // the lock could not be taken.
  auto guardia = productos.lista_mutex.intentar();
  ASSERT_TRUE(guardia);
  auto r = app.empezar("abrir_producto", args("crm"));
  // A condition that is never true just lets 50 ms pass, during which the open must still be
  // pending.
  app->esperar([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(r->has_value());
  EXPECT_TRUE(visible("tareas") && !visible("crm"));
  // The task takes the switch when the list is free: one job of the main thread, and the answer.
  const uint64_t antes = app->publicados();
  guardia.reset();
  EXPECT_EQ(app.esperar(r).valor, true);
  // publicados counts jobs posted to the main thread; releasing the list must add exactly two.
  EXPECT_EQ(app->publicados() - antes, 2u);
  EXPECT_TRUE(visible("crm") && !visible("tareas"));
}

TEST_F(Vistas, ANewMainDocumentStartsTheOrderingNumbersAgain) {
  abrir_y_cargar("crm");
  // Number 40 raises the last seen number, so a later hide numbered 1 would otherwise be ignored.
  EXPECT_EQ(abrir("crm", 40).valor, true);
  // A load of main, the app's own page, restarts the count.
  ASSERT_TRUE(app->simular_carga("main", "app://localhost/index.html", false));
  // The reloaded page counts from 1 again: its hide is accepted.
  EXPECT_EQ(app.llamar("ocultar_producto", {{"secuencia", 1}}).valor, nullptr);
  EXPECT_FALSE(visible("crm"));
  EXPECT_EQ(productos.vistas().secuencia, 1u);
  // A product view's own loads do not count.
  EXPECT_EQ(abrir("crm", 30).valor, true);
  ASSERT_TRUE(app->simular_carga("producto-crm", panel.url() + "/productos/crm/x", false));
  // 2 is below 30: the product view's own load did not restart the count, so the hide is ignored.
  EXPECT_EQ(app.llamar("ocultar_producto", {{"secuencia", 2}}).valor, nullptr);
  EXPECT_TRUE(visible("crm"));
}

TEST_F(Vistas, ARouteNavigatesAnExistingViewAndALoadElsewhereOnlyMarksIt) {
  abrir_y_cargar("crm");
  ASSERT_EQ(abrir("tareas").valor, false);
  // crm finishes a load while tareas covers it, so crm is marked loaded but stays hidden.
  cargar("crm", "otra");  // while tareas is open
  EXPECT_FALSE(visible("crm"));
  app->limpiar_registro();
  Json a = args("crm");
  a["ruta"] = "/productos/crm/clientes?id=7";
  EXPECT_EQ(app.llamar("abrir_producto", a).valor, true);
  auto navegadas = app.ops("vista_navegar");
  ASSERT_EQ(navegadas.size(), 1u);
  // The route is joined to the panel's address, and the view navigates there exactly once.
  EXPECT_EQ(navegadas[0]["url"], panel.url() + "/productos/crm/clientes?id=7");
  // Opening again without a route does not navigate again.
  EXPECT_EQ(abrir("crm").valor, true);
  EXPECT_EQ(app.ops("vista_navegar").size(), 1u);
  // A route that leaves the product's origin, or is refused, changes nothing.
  a["ruta"] = "//otro.example/x";
  // A protocol-relative route would leave the product's origin, so the open fails with this
  // message.
  EXPECT_EQ(app.llamar("abrir_producto", a).valor["message"], "error interno: ruta no válida");
}

TEST_F(Vistas, ZoomIsClampedAndReachesEveryProductView) {
  abrir_y_cargar("crm");
  ASSERT_EQ(abrir("tareas").valor, false);
  struct Caso {
    Json zoom;
    double aplicado;
  };
  // Zoom is clamped to [0.5, 2.0], and a non-finite value falls back to 1.0. The main window's
  // zoom stays at 1.0 throughout.
  for (const auto& c :
       {Caso{3, 2.0}, Caso{0.1, 0.5}, Caso{1.3, 1.3}, Caso{std::numeric_limits<double>::infinity(), 1.0}}) {
    EXPECT_EQ(app.llamar("zoom_producto", {{"zoom", c.zoom}}).valor, nullptr);
    EXPECT_EQ(vista("crm")["zoom"], c.aplicado) << c.zoom;
    EXPECT_EQ(vista("tareas")["zoom"], c.aplicado) << c.zoom;
    EXPECT_EQ(app->vista("main")["zoom"], 1.0);
  }
  // The latest zoom also reaches a view created after it was set.
  app.llamar("zoom_producto", {{"zoom", 0.7}});
  ASSERT_EQ(abrir("facturas").valor, false);
  EXPECT_EQ(vista("facturas")["zoom"], 0.7);
}

TEST_F(Vistas, SmallCommandsActOnTheOpenViewOnly) {
  struct Caso {
    const char* comando;
    Json args;
    const char* op;
  };
  // Each command is paired with the shell operation it is expected to cause on the open view.
  const Caso casos[] = {
      {"mover_producto", {{"zona", {1, 2, 3, 4}}}, "vista_mover"},
      {"enfocar_producto", Json::object(), "vista_enfocar"},
      {"recargar_producto", Json::object(), "vista_recargar"},
      {"atras_producto", Json::object(), "vista_evaluar"},
      {"ocultar_producto", {{"secuencia", nullptr}}, "vista_ocultar"},
  };
  // Nothing open: null and nothing asked of the shell.
  for (const auto& c : casos) {
    EXPECT_EQ(app.llamar(c.comando, c.args).valor, nullptr) << c.comando;
    EXPECT_TRUE(app.ops(c.op).empty()) << c.comando;
  }
  // mover_producto stores the zone even while nothing is open.
  EXPECT_EQ(productos.zona(), (kestrova::Zona{1, 2, 3, 4}));
  abrir_y_cargar("crm");
  ASSERT_EQ(abrir("tareas").valor, false);
  for (const auto& c : casos) {
    app->limpiar_registro();
    EXPECT_EQ(app.llamar(c.comando, c.args).valor, nullptr) << c.comando;
    auto hechas = app.ops(c.op);
    ASSERT_EQ(hechas.size(), 1u) << c.comando;
    // Only tareas, the open view, receives the operation; crm, loaded behind it, does not.
    EXPECT_EQ(hechas[0]["etiqueta"], "producto-tareas");
  }
  EXPECT_EQ(vista("tareas")["zona"], Json({{"x", 1}, {"y", 2}, {"ancho", 3}, {"alto", 4}}));
  // Failures of the shell are the answer.
  app->fallar("vista_enfocar", "sin foco");
  EXPECT_EQ(app.llamar("enfocar_producto").valor, Json({{"kind", "interno"}, {"message", "error interno: sin foco"}}));
  app->fallar("vista_mover", "no se mueve");
  EXPECT_EQ(app.llamar("mover_producto", {{"zona", {1, 2, 3, 4}}}).valor["message"], "error interno: no se mueve");
  // atras_producto uses vista_evaluar, which was not made to fail, so it still answers ok.
  EXPECT_EQ(app.llamar("atras_producto").ok, true);
  // Closing forgets every view.
  EXPECT_EQ(app.llamar("cerrar_producto").valor, nullptr);
  EXPECT_EQ(vista("crm"), nullptr);
  EXPECT_EQ(vista("tareas"), nullptr);
  auto v = productos.vistas();
  EXPECT_TRUE(!v.abierto && v.recientes.empty() && v.cargados.empty());
  // A second close with nothing open also answers null.
  EXPECT_EQ(app.llamar("cerrar_producto").valor, nullptr);
}

TEST_F(Vistas, OpenErrors) {
  // An unknown key fails before any ticket is requested or any view is made.
  EXPECT_EQ(abrir("nada").valor, Json({{"kind", "interno"}, {"message", "error interno: producto desconocido: nada"}}));
  EXPECT_TRUE(app.ops("crear_vista").empty());
  // A refused ticket: the error, the reservation released, and no view.
  panel.responder("POST", "/api/oidc/ticket", Guion::texto("", 401));
  // A 401 is reported as unauthorized, yet crm is still recorded as the open product.
  EXPECT_EQ(abrir("crm").valor["kind"], "unauthorized");
  EXPECT_TRUE(productos.vistas().creando.empty());
  EXPECT_EQ(productos.abierto(), "crm");
  // A failing ticket request opens the product's own URL.
  panel.responder("POST", "/api/oidc/ticket", Guion::texto("caído", 500));
  // On a 500 the view is created on the product's own URL, without the bridge.
  EXPECT_EQ(abrir("crm").valor, false);
  EXPECT_EQ(app.ops("crear_vista").back()["url"], panel.url() + "/productos/crm/");
  // A view the shell cannot create: interno with its text, not recorded as recent.
  app->fallar("crear_vista", "sin memoria");
  EXPECT_EQ(abrir("tareas").valor, Json({{"kind", "interno"}, {"message", "error interno: sin memoria"}}));
  // The failed create leaves recientes holding only crm.
  EXPECT_EQ(productos.vistas().recientes, std::vector<std::string>{"crm"});
  app->fallar("crear_vista", "");
  // An existing view that cannot be placed.
  app->fallar("vista_redimensionar", "no cabe");
  EXPECT_EQ(abrir("crm").valor["message"], "error interno: no cabe");
}

TEST_F(Vistas, RevealFallbackAfterTwelveSecondsForItsOwnViewOnly) {
  ASSERT_EQ(abrir("crm").valor, false);
  // 11999 ms is one short of the 12 s fallback, so the view is still hidden. The next millisecond
  // reveals it and emits producto-listo.
  app->avanzar(std::chrono::milliseconds(11999));
  EXPECT_FALSE(visible("crm"));
  app->avanzar(std::chrono::milliseconds(1));
  EXPECT_TRUE(visible("crm"));
  EXPECT_EQ(listos(), std::vector<std::string>{"crm"});

  // Closed and created again: the first view's fallback leaves the new view alone.
  app.llamar("cerrar_producto");
  ASSERT_EQ(abrir("tareas").valor, false);
  // tareas is closed 6 s after it was created, then created again. At 12 s the first view's timer
  // fires and must leave the second view hidden, which is revealed only 12 s after its own
  // creation.
  app->avanzar(std::chrono::seconds(6));
  app.llamar("cerrar_producto");
  ASSERT_EQ(abrir("tareas").valor, false);
  app->avanzar(std::chrono::seconds(6));
  EXPECT_FALSE(visible("tareas"));
  EXPECT_FALSE(productos.esta_cargado("tareas"));
  EXPECT_EQ(abrir("tareas").valor, false);
  app->avanzar(std::chrono::seconds(6));
  EXPECT_TRUE(visible("tareas"));
}

TEST_F(Vistas, ASignOutDuringCreationAbandonsTheView) {
  // Sign-out and closing the product are each run while the open is waiting on a slow ticket.
  for (const char* como : {"cerrar_sesion", "cerrar_producto"}) {
    Guion lento = Guion::json({{"ticket", "t-lento"}});
    lento.espera = std::chrono::milliseconds(300);
    panel.responder("POST", "/api/oidc/ticket", lento);
    panel.olvidar_peticiones();
    auto r = app.empezar("abrir_producto", args("crm"));
    ASSERT_TRUE(app->esperar([&] { return panel.peticiones("/api/oidc/ticket").size() == 1; }));
    (void)app.llamar(como);
    // The waiting open still answers false; the view it created is then dropped.
    EXPECT_EQ(app.esperar(r).valor, false) << como;
    ASSERT_TRUE(app->esperar([&] { return vista("crm").is_null(); })) << como;
    EXPECT_TRUE(productos.vistas().recientes.empty()) << como;
    // 13 s is past the 12 s fallback of the abandoned view, and still nothing is marked loaded.
    app->avanzar(std::chrono::seconds(13));
    EXPECT_FALSE(productos.esta_cargado("crm")) << como;
    // The next person's first opening makes a view of their own.
    app->estado<kestrova::Sesion>().activa =
        kestrova::Activa{.persona = {.email = "eva@kestrova.com", .nombre = std::nullopt},
                         .access_token = "acceso-2",
                         .caduca = app->ahora() + std::chrono::hours(10)};
    // A fast ticket again, so the new person's open finishes right away.
    panel.responder("POST", "/api/oidc/ticket", Guion::json({{"ticket", "t-nuevo"}}));
    app->limpiar_registro();
    EXPECT_EQ(abrir("crm").valor, false) << como;
    ASSERT_EQ(app.ops("crear_vista").size(), 1u);
    EXPECT_FALSE(visible("crm"));
    // Closing before the loop turns again makes the second case start with nothing open.
    app.llamar("cerrar_producto");
  }
}

}  // namespace

// ---- navigation inside product views

struct NavegacionEnVista : Vistas {
  // What one navigation or new-window request of the view caused.
  struct Efecto {
    std::optional<bool> respuesta;  // the navigation handler's answer (none for a new window)
    // URLs handed to the system browser through abrir_url.
    std::vector<std::string> abiertas;
    // URLs the view itself was told to load.
    std::vector<std::string> navegadas;
    // Payloads of abrir-producto events, the links to another product.
    std::vector<Json> enlaces;
    // True when the view's URL was read or a new ticket was requested, which marks a re-entry.
    bool reentrada = false;
  };
  // Clears the log and counts the tickets already issued, so only effects of this one request are
  // gathered.
  Efecto pedir(const std::string& etiqueta, const std::string& url, bool nueva) {
    app->limpiar_registro();
    const auto tickets = panel.peticiones("/api/oidc/ticket").size();
    Efecto e;
    if (nueva)
      EXPECT_TRUE(app->simular_nueva_ventana(etiqueta, url));
    else
      e.respuesta = app->simular_navegacion(etiqueta, url);
    app->avanzar(std::chrono::milliseconds(0));  // lets started tasks reach their waits
    for (const auto& o : app.ops("abrir_url")) e.abiertas.push_back(o["url"]);
    for (const auto& o : app.ops("vista_navegar")) e.navegadas.push_back(o["url"]);
    for (const auto& o : app.eventos("abrir-producto")) e.enlaces.push_back(o["carga"]);
    // The ticket count is compared with the count taken before the request, so earlier opens do
    // not look like a re-entry.
    e.reentrada = !app.ops("vista_url").empty() || panel.peticiones("/api/oidc/ticket").size() > tickets;
    return e;
  }
};

TEST_F(NavegacionEnVista, EachClassOfUrl) {
  abrir_y_cargar("crm");
  const std::string p = panel.url();
  const std::string puerto = std::to_string(panel.puerto());
  using V = std::vector<std::string>;
  struct Caso {
    std::string url;
    std::optional<bool> respuesta;
    V abiertas;
    V navegadas_nueva;  // what the same URL does as a new-window request
    bool enlace = false;
  };
  // Per URL: the answer to an in-view navigation, what reaches the system browser, and what the
  // view loads for a new-window request. Panel pages stay in the view. Outside https, mail and
  // phone links go to the browser, and a product link raises abrir-producto. Other schemes, plain
  // http and a differently cased product key go nowhere.
  const Caso casos[] = {
      {p + "/productos/crm/otra?x=1", true, {}, {p + "/productos/crm/otra?x=1"}},
      {p + "/app/entrar?ticket=a", true, {}, {p + "/app/entrar?ticket=a"}},
      {p + "/entrarx", true, {}, {p + "/entrarx"}},
      {p + "/Entrar", true, {}, {p + "/Entrar"}},
      {p + "/eliminar-cuenta?pedida=1", true, {}, {p + "/eliminar-cuenta?pedida=1"}},  // crm is open
      {"https://externo.example/x?y=1", false, {"https://externo.example/x?y=1"}, {}},
      {"https://externo.example/entrar", false, {"https://externo.example/entrar"}, {}},
      {"mailto:ana@example.com", false, {"mailto:ana@example.com"}, {}},
      {"tel:+34600000000", false, {"tel:+34600000000"}, {}},
      {"kestrova://abrir/tareas", false, {}, {}, true},
      {"kestrova://escanear?volver=%2Fx", false, {}, {}},
      {"kestrova://abrir/Tareas", false, {}, {}},
      {"http://127.0.0.1:" + puerto + "/entrar", false, {}, {}},
      {"http://externo.example/", false, {}, {}},
      {"data:text/html,<p>x</p>", false, {}, {}},
      {"blob:https://externo.example/1", false, {}, {}},
      {"blob:" + p + "/6a1b-22", true, {}, {}},
      {"blob:http://127.0.0.1:" + puerto + "/6a1b-22", false, {}, {}},
      {"file:///etc/passwd", false, {}, {}},
      {"javascript:alert(1)", false, {}, {}},
      {"about:blank", false, {}, {}},
  };
  for (const auto& c : casos) {
    // Each URL is tried once as a navigation and once as a new-window request; a new window never
    // has a handler answer.
    for (bool nueva : {false, true}) {
      Efecto e = pedir("producto-crm", c.url, nueva);
      EXPECT_EQ(e.respuesta, nueva ? std::nullopt : c.respuesta) << c.url;
      EXPECT_EQ(e.abiertas, c.abiertas) << c.url;
      EXPECT_EQ(e.navegadas, nueva ? c.navegadas_nueva : V{}) << c.url << " nueva " << nueva;
      EXPECT_EQ(e.enlaces.size(), c.enlace ? 1u : 0u) << c.url;
      if (c.enlace) {
        EXPECT_EQ(e.enlaces[0], Json({{"clave", "tareas"}, {"ruta", nullptr}}));
      }
      // None of these, including the bridge and the sign-in look-alikes, starts a re-entry.
      EXPECT_FALSE(e.reentrada) << c.url;
    }
  }
  // A new-window request of a view that is gone loads nowhere.
  auto u = base::url::analizar(p + "/productos/crm/");
  app->limpiar_registro();
  // With a label that has no view, enlace returns false and loads nothing.
  EXPECT_FALSE(kestrova::vista::enlace(app.app(), *u, std::string("viejo"), "viejo"));
  EXPECT_TRUE(app.ops("vista_navegar").empty());
}

TEST_F(NavegacionEnVista, ThePanelsSignInPageStartsAReEntry) {
  abrir_y_cargar("notas");
  struct Caso {
    std::string etiqueta, ruta;
    bool nueva;
  };
  // The sign-in path, with or without more after it and also as a new window, starts a re-entry.
  // wiki is opened only for its own case.
  for (const auto& c : {Caso{"producto-notas", "/entrar", false}, Caso{"producto-notas", "/entrar/otra?x=1", true},
                        Caso{"producto-wiki", "/entrar/", false}}) {
    if (c.etiqueta == "producto-wiki") abrir_y_cargar("wiki");
    Efecto e = pedir(c.etiqueta, panel.url() + c.ruta, c.nueva);
    if (!c.nueva) {
      // The in-view navigation is refused, so the sign-in page never shows.
      EXPECT_EQ(e.respuesta, false) << c.ruta;
    }
    EXPECT_TRUE(e.reentrada) << c.ruta;
    EXPECT_TRUE(e.abiertas.empty() && e.enlaces.empty()) << c.ruta;
  }
}

TEST_F(NavegacionEnVista, AccountDeletedWhileTheAccountProductIsOpen) {
  ASSERT_EQ(abrir("cuenta-eliminar").valor, false);
  // The bridge returns to /cuenta/eliminar for this key, which is not in the product list.
  EXPECT_EQ(app.ops("crear_vista").back()["url"], panel.url() + "/app/entrar?ticket=t-1&volver=%2Fcuenta%2Feliminar");
  // A pedida other than exactly 1, a missing one, or one with a differently cased name leaves the
  // page in the view and raises nothing.
  for (const std::string q : {"?pedida=0", "", "?pedida=01", "?Pedida=1"}) {
    Efecto e = pedir("producto-cuenta-eliminar", panel.url() + "/eliminar-cuenta" + q, false);
    EXPECT_EQ(e.respuesta, true) << q;
    EXPECT_TRUE(app.eventos("cuenta-eliminada").empty()) << q;
  }
  // %31 reads as 1, and a parameter before it does not matter. The navigation is refused,
  // cuenta-eliminada is raised once, the session ends and the view is gone.
  Efecto e = pedir("producto-cuenta-eliminar", panel.url() + "/eliminar-cuenta?x=2&pedida=%31", false);
  EXPECT_EQ(e.respuesta, false);
  ASSERT_TRUE(app->esperar([&] { return !app.eventos("cuenta-eliminada").empty(); }));
  EXPECT_EQ(app.eventos("cuenta-eliminada").size(), 1u);
  EXPECT_FALSE(app->estado<kestrova::Sesion>().activa.has_value());
  EXPECT_EQ(vista("cuenta-eliminar"), nullptr);
}

// ---- re-entry after a lost product session

namespace re = kestrova::reentrada;

TEST(ReglasDeReentrada, TwoReEntriesPerProductInSixtySeconds) {
  re::Limite l;
  // t0 is one hour after the clock's zero, a fixed point for these rules.
  const shell::Instante t0{std::chrono::hours(1)};
  using ms = std::chrono::milliseconds;
  EXPECT_TRUE(l.permitir("crm", t0));
  EXPECT_TRUE(l.permitir("crm", t0 + ms(1000)));
  EXPECT_FALSE(l.permitir("crm", t0 + ms(59999)));  // 59 whole seconds: both stamps still count
  EXPECT_TRUE(l.permitir("tareas", t0 + ms(59999)));
  EXPECT_TRUE(l.permitir("crm", t0 + ms(60000)));  // the first stamp is 60 s old
  // The refusal above recorded nothing: only the second stamp and the new one remain.
  EXPECT_FALSE(l.permitir("crm", t0 + ms(60999)));
  // At 61000 the stamp from 1000 turns 60 s old and stops counting, which leaves room again.
  EXPECT_TRUE(l.permitir("crm", t0 + ms(61000)));
}

TEST(ReglasDeReentrada, FragmentsSavedAndRestored) {
  const shell::Instante t0{std::chrono::hours(1)};
  auto url = [](const std::string& t) { return *base::url::analizar(t); };
  struct Guardado {
    std::string url;
    std::optional<std::string> hash;
  };
  // Only a non-empty fragment under 500 characters is saved, with its #: 499 h pass, 500 do not.
  const Guardado guardados[] = {
      {"https://a.example/p?q=1#/x", "#/x"},
      {"https://a.example/p", std::nullopt},
      {"https://a.example/p#", std::nullopt},
      {"https://a.example/p#" + std::string(499, 'h'), "#" + std::string(499, 'h')},
      {"https://a.example/p#" + std::string(500, 'h'), std::nullopt},
  };
  for (const auto& g : guardados) {
    auto r = re::retorno_de(url(g.url), t0);
    EXPECT_EQ(r ? std::optional(r->hash) : std::nullopt, g.hash) << g.url.substr(0, 40);
  }
  // The return splits into the origin with its non-default port, and the path with its query; the
  // fragment is kept apart.
  auto r = *re::retorno_de(url("https://a.example:8443/p?q=1#/a\\b"), t0);
  EXPECT_EQ(r.origen, "https://a.example:8443");
  EXPECT_EQ(r.ruta, "/p?q=1");
  // An empty query keeps its ?.
  EXPECT_EQ(re::ruta_y_query(url("https://a.example/p?")), "/p?");

  struct Caso {
    std::string cargada;
    std::chrono::milliseconds tras;
    std::string decision;  // "descartar", "no", or the script
  };
  using ms = std::chrono::milliseconds;
  // decidir applies only on the same origin, path and query. It restores when the loaded fragment
  // differs, and discards when the fragment already matches or more than 600000 ms have passed
  // (600500 is too late). The backslash of the saved fragment is doubled inside the script's
  // string.
  const Caso casos[] = {
      {"https://a.example:8443/p?q=1", ms(600000), R"(location.hash = "#/a\\b";)"},
      {"https://a.example:8443/p?q=1#/otro", ms(0), R"(location.hash = "#/a\\b";)"},
      {"https://a.example:8443/p?q=1#/a\\b", ms(0), "descartar"},
      {"https://a.example:8443/p?q=1", ms(600500), "descartar"},
      {"https://a.example:8443/p?q=2", ms(0), "no"},
      {"https://a.example:8443/otra?q=1", ms(0), "no"},
      {"https://a.example/p?q=1", ms(0), "no"},
  };
  for (const auto& c : casos) {
    auto d = re::decidir(r, url(c.cargada), t0 + c.tras);
    std::string visto = std::holds_alternative<re::Descartar>(d)  ? "descartar"
                        : std::holds_alternative<re::NoAplica>(d) ? "no"
                                                                  : std::get<re::Restaurar>(d).guion;
    EXPECT_EQ(visto, c.decision) << c.cargada;
  }

  // The page to come back to, and the pending link's path.
  const std::string prod = "https://a.example/inicio";
  // The current page is kept only when it is on the product's origin and has no user info;
  // otherwise the product's URL is used, even if that is not a URL.
  EXPECT_EQ(re::pagina_de_vuelta(url("https://a.example/x?y#z"), prod), "https://a.example/x?y#z");
  EXPECT_EQ(re::pagina_de_vuelta(url("https://u:c@a.example/x"), prod), prod);
  EXPECT_EQ(re::pagina_de_vuelta(url("https://b.example/x"), prod), prod);
  EXPECT_EQ(re::pagina_de_vuelta(std::nullopt, prod), prod);
  EXPECT_EQ(re::pagina_de_vuelta(url("https://a.example/x"), "no es url"), "no es url");
  // Gives the path and query without the fragment. It gives nothing for the root path or for a
  // path with encoded dot segments.
  EXPECT_EQ(re::ruta_para_pendiente(url("https://a.example/x?y=1#z")), "/x?y=1");
  EXPECT_EQ(re::ruta_para_pendiente(url("https://a.example/")), std::nullopt);
  EXPECT_EQ(re::ruta_para_pendiente(url("https://a.example/a%2e%2e/b")), std::nullopt);
  EXPECT_EQ(re::ruta_para_pendiente(std::nullopt), std::nullopt);
}

struct Reentrada : NavegacionEnVista {
  // The page the view is on when the session is lost: a path, a query, and a fragment to restore
  // later.
  const std::string pagina = panel.url() + "/productos/agenda/lista?x=1#/detalle/7";

  // Opens agenda on a page with a fragment and sends the view to the panel's sign-in page.
  void perder_sesion(const std::string& clave = "agenda") {
    // A view is opened only if none exists, so a second call reuses it.
    if (!vista(clave).is_object()) abrir_y_cargar(clave);
    ASSERT_TRUE(app->fijar_url("producto-" + clave, pagina));
    // The sign-in navigation is refused, which starts the re-entry.
    ASSERT_EQ(app->simular_navegacion("producto-" + clave, panel.url() + "/entrar?volver=x"), false);
  }
  // Reads the pending session notice; a second read after one was given returns null.
  Json aviso() { return app.llamar("aviso_de_sesion").valor; }
};

TEST_F(Reentrada, SilentReEntryWithAFreshTicketThenTheFragmentComesBack) {
  perder_sesion();
  ASSERT_TRUE(app->esperar([&] { return !app.ops("vista_navegar").empty(); }));
  auto nav = app.ops("vista_navegar");
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0]["etiqueta"], "producto-agenda");
  // The bridge gets t-2, the ticket after the open's t-1. volver holds the page's path and query
  // but not its fragment.
  EXPECT_EQ(nav[0]["url"], panel.url() + "/app/entrar?ticket=t-2&volver=%2Fproductos%2Fagenda%2Flista%3Fx%3D1");
  // A silent re-entry leaves no notice.
  EXPECT_EQ(aviso(), nullptr);
  // The bridge, a different page, then the saved page: only the last one restores, once.
  ASSERT_TRUE(app->simular_carga("producto-agenda", panel.url() + "/app/entrar?ticket=t-2", true));
  ASSERT_TRUE(app->simular_carga("producto-agenda", panel.url() + "/productos/agenda/lista?x=2", true));
  // The same path with another query restores nothing.
  EXPECT_TRUE(app.ops("vista_evaluar").empty());
  ASSERT_TRUE(app->simular_carga("producto-agenda", panel.url() + "/productos/agenda/lista?x=1", true));
  // Loading the saved page a second time adds nothing: only one evaluation in all.
  ASSERT_TRUE(app->simular_carga("producto-agenda", panel.url() + "/productos/agenda/lista?x=1", true));
  auto ev = app.ops("vista_evaluar");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0]["js"], "location.hash = \"#/detalle/7\";");
}

TEST_F(Reentrada, TicketRefusedEndsTheSessionWithANoticeAndALinkBack) {
  perder_sesion("correo");
  ASSERT_TRUE(app->esperar([&] { return !app.ops("vista_navegar").empty(); }));
  // The next ticket is refused, so the second loss ends the session.
  panel.responder("POST", "/api/oidc/ticket", Guion::texto("", 401));
  ASSERT_TRUE(app->fijar_url("producto-correo", pagina));  // back on the page after the silent re-entry
  ASSERT_EQ(app->simular_navegacion("producto-correo", panel.url() + "/entrar"), false);
  ASSERT_TRUE(app->esperar([&] { return !app.eventos("sesion-caducada").empty(); }));
  EXPECT_EQ(aviso(), Json({{"motivo", "caducada"}, {"nombre", "Nombre correo"}}));
  EXPECT_EQ(aviso(), nullptr);
  // The pending link has the view's key and the path taken from pagina.
  EXPECT_EQ(app.llamar("enlace_pendiente").valor, Json({{"clave", "correo"}, {"ruta", "/productos/agenda/lista?x=1"}}));
  EXPECT_FALSE(app->estado<kestrova::Sesion>().activa.has_value());
  EXPECT_EQ(vista("correo"), nullptr);
  // The fragment is kept under the key correo.
  EXPECT_EQ(app->estado<kestrova::HashPendiente>().mapa.at("correo").hash, "#/detalle/7");
}

TEST_F(Reentrada, TicketFailingOtherwiseReloadsThePageItself) {
  panel.responder("POST", "/api/oidc/ticket", Guion::texto("caído", 500));
  perder_sesion("facturas");
  ASSERT_TRUE(app->esperar([&] { return !app.ops("vista_navegar").empty(); }));
  // Without a ticket the view reloads the saved page, fragment included, and the session stays.
  EXPECT_EQ(app.ops("vista_navegar")[0]["url"], pagina);
  EXPECT_EQ(aviso(), nullptr);
  EXPECT_TRUE(app->estado<kestrova::Sesion>().activa.has_value());
}

TEST_F(Reentrada, AThirdSignInPageWithinSixtySecondsGivesUp) {
  perder_sesion("chat");
  perder_sesion("chat");
  ASSERT_TRUE(app->esperar([&] { return app.ops("vista_navegar").size() == 2; }));
  // 30 s is still within the 60 s window. The third loss is therefore refused by the limiter and
  // ends the session with motivo reentrada.
  app->avanzar(std::chrono::seconds(30));
  perder_sesion("chat");
  ASSERT_TRUE(app->esperar([&] { return !app.eventos("sesion-caducada").empty(); }));
  EXPECT_EQ(aviso(), Json({{"motivo", "reentrada"}, {"nombre", "Nombre chat"}}));
  // This ending leaves no route in the pending link.
  EXPECT_EQ(app.llamar("enlace_pendiente").valor, Json({{"clave", "chat"}, {"ruta", nullptr}}));
}

TEST_F(NavegacionEnVista, WithoutAGestureNothingIsHandedOn) {
  abrir_y_cargar("crm");
  struct Caso {
    std::string url;
    bool carga;
  };
  // Without a gesture, panel pages, an https embed, blank and srcdoc pages, and same-origin blobs
  // may load. Other schemes, plain http and other about pages are refused. In every case nothing
  // is handed on.
  const Caso casos[] = {
      {"https://mapas.example/embed?x=1", true},
      {panel.url() + "/productos/crm/marco", true},
      {panel.url() + "/entrar", true},
      {panel.url() + "/eliminar-cuenta?pedida=1", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"kestrova://abrir/tareas", false},
      {"mailto:ana@example.com", false},
      {"http://mapas.example/", false},
      {"data:text/html,x", false},
      {"blob:" + panel.url() + "/6a1b-22", true},
      {"blob:https://mapas.example/6a1b-22", false},
      {"about:config", false},
  };
  for (const auto& c : casos) {
    app->limpiar_registro();
    EXPECT_EQ(app->simular_navegacion("producto-crm", c.url, false), c.carga) << c.url;
    // Started tasks get a turn before the checks, so a hand-off made later would still show.
    app->avanzar(std::chrono::milliseconds(0));
    EXPECT_TRUE(app.ops("abrir_url").empty() && app.ops("vista_url").empty() && app.ops("vista_navegar").empty())
        << c.url;
    EXPECT_TRUE(app.eventos("abrir-producto").empty()) << c.url;
  }
}

// What a navigation without a gesture let through is decided in full before the main frame shows it: the
// system browser for an outside page, a re-entry for the panel's sign-in page (also at the end of a
// redirect), nothing for the platform's own pages; a sub-frame's load never gets here.
TEST_F(NavegacionEnVista, AMainFrameLoadIsDecidedInFullBeforeItShows) {
  abrir_y_cargar("crm");
  const std::string p = panel.url();
  struct Caso {
    std::string url;
    bool muestra;
    std::vector<std::string> abiertas;
    bool reentrada;
  };
  const Caso casos[] = {
      {"https://externo.example/ayuda", false, {"https://externo.example/ayuda"}, false},
      {p + "/entrar?volver=%2Fproductos%2Fcrm%2F", false, {}, true},
      {p + "/productos/crm/otra", true, {}, false},
      {p + "/app/entrar?ticket=x", true, {}, false},
      {"http://externo.example/", false, {}, false},
  };
  for (const auto& c : casos) {
    // The navigation itself, perhaps a sub-frame's, starts nothing.
    app->limpiar_registro();
    const auto tickets = panel.peticiones("/api/oidc/ticket").size();
    // The navigation's answer depends only on whether the URL is https.
    EXPECT_EQ(app->simular_navegacion("producto-crm", c.url, false), c.url.starts_with("https:")) << c.url;
    app->avanzar(std::chrono::milliseconds(0));
    EXPECT_TRUE(app.ops("abrir_url").empty() && app.ops("vista_url").empty()) << c.url;
    // The main frame shows only the panel's product and bridge pages. An outside https page is
    // stopped and sent to the browser, and the sign-in page is stopped and starts a re-entry.
    EXPECT_EQ(app->simular_carga_principal("producto-crm", c.url), c.muestra) << c.url;
    app->avanzar(std::chrono::milliseconds(0));
    std::vector<std::string> abiertas;
    for (const auto& o : app.ops("abrir_url")) abiertas.push_back(o["url"]);
    EXPECT_EQ(abiertas, c.abiertas) << c.url;
    if (c.reentrada) {
      EXPECT_TRUE(app->esperar([&] { return panel.peticiones("/api/oidc/ticket").size() > tickets; })) << c.url;
      // The view is signed in again on the page it was on.
      EXPECT_TRUE(app->esperar([&] { return !app.ops("vista_navegar").empty(); })) << c.url;
    } else {
      // Every other case asks for no ticket.
      EXPECT_EQ(panel.peticiones("/api/oidc/ticket").size(), tickets) << c.url;
    }
  }
}

// Navigations to outside pages that no gesture started may each be the main frame's, for which the engine
// starts a web process: a view has at most four under way. A sub-frame's response for one gives its place
// back; the platform's own pages never count; places come back after 10 s.
TEST_F(NavegacionEnVista, OutsidePagesWithoutAGestureAreBoundedPerView) {
  abrir_y_cargar("crm");
  abrir_y_cargar("tareas");
  const std::string p = panel.url();
  auto fuera = [](int n) { return "https://externo.example/ir/" + std::to_string(n); };
  app->limpiar_registro();
  // The cases below are built for four places per view.
  static_assert(shell::politica::kAjenasEnCurso == 4);
  // Four outside navigations fill crm's places.
  for (int n = 0; n < 4; ++n) EXPECT_EQ(app->simular_navegacion("producto-crm", fuera(n), false), true) << n;
  struct Caso {
    std::string que;
    std::function<void()> antes;
    std::string etiqueta;
    std::string url;
    bool carga;
  };
  const Caso casos[] = {
      {"the fifth", [] {}, "producto-crm", fuera(6), false},
      {"an own page", [] {}, "producto-crm", p + "/productos/crm/otra", true},
      {"another view", [] {}, "producto-tareas", fuera(7), true},
      {"after a sub-frame's response",
       [&] {
         EXPECT_EQ(app->simular_respuesta("producto-crm", {.url = fuera(2), .principal = false}),
                   shell::politica::Destino::Mostrar);
       },
       "producto-crm", fuera(8), true},
      {"with the place taken again", [] {}, "producto-crm", fuera(9), false},
      {"a main frame's response gives nothing back",
       [&] { (void)app->simular_carga_principal("producto-crm", fuera(3)); }, "producto-crm", fuera(10), false},
      {"after 10 s", [&] { app->avanzar(std::chrono::seconds(10)); }, "producto-crm", fuera(11), true},
  };
  for (const auto& c : casos) {
    // antes sets up the state each case relies on before its navigation is tried.
    c.antes();
    EXPECT_EQ(app->simular_navegacion(c.etiqueta, c.url, false), c.carga) << c.que;
  }
  // Only the main frame's response above reached the system browser.
  std::vector<std::string> abiertas;
  for (const auto& o : app.ops("abrir_url")) abiertas.push_back(o["url"]);
  // Refused navigations open nothing, and a sub-frame's response does not reach the browser.
  EXPECT_EQ(abiertas, std::vector<std::string>{fuera(3)});
}

// An outside page that the main frame reaches without a gesture opens the system browser once every 10 s at
// most in a view; in between its load is stopped and nothing is started. Other pages are decided as before.
TEST_F(NavegacionEnVista, OutsidePagesWithoutAGestureOpenTheBrowserOnceEveryTenSeconds) {
  abrir_y_cargar("crm");
  abrir_y_cargar("tareas");
  const std::string p = panel.url();
  struct Caso {
    std::chrono::milliseconds tras;
    std::string etiqueta;
    std::string url;
    bool muestra;
    bool abre;
  };
  // Starting at t: the first outside page opens the browser. At 1000 ms another page is stopped
  // without opening, an own page still shows, and the other view has a window of its own. At 9999
  // ms crm's window still holds, and at 10000 ms it opens again.
  const Caso casos[] = {
      {{}, "producto-crm", "https://externo.example/a", false, true},
      {std::chrono::seconds(1), "producto-crm", "https://otro.example/b", false, false},
      {{}, "producto-crm", p + "/productos/crm/otra", true, false},
      {{}, "producto-tareas", "https://externo.example/a", false, true},
      {std::chrono::milliseconds(8999), "producto-crm", "https://externo.example/c", false, false},
      {std::chrono::milliseconds(1), "producto-crm", "https://externo.example/d", false, true},
  };
  for (const auto& c : casos) {
    // The clock moves before the log is cleared, so any task freed by the step is not counted for
    // this case.
    app->avanzar(c.tras);
    app->limpiar_registro();
    EXPECT_EQ(app->simular_carga_principal(c.etiqueta, c.url), c.muestra) << c.url;
    app->avanzar(std::chrono::milliseconds(0));
    EXPECT_EQ(app.ops("abrir_url").size(), c.abre ? 1u : 0u) << c.url;
  }
}

// A response that a frame would not show goes to the download handler of a product view (attachments and
// types the engine does not display, in the main frame or a sub-frame); an application page stops it.
TEST_F(NavegacionEnVista, WhatAFrameWouldNotShowIsDownloaded) {
  abrir_y_cargar("crm");
  using shell::politica::Destino;
  const std::string p = panel.url();
  struct Caso {
    std::string etiqueta;
    shell::politica::Respuesta r;
    Destino destino;
  };
  // Product views download what is not displayable or is marked as an attachment, in the main
  // frame, a sub-frame or a blob. Plain http is stopped, and the main window stops even these.
  const Caso casos[] = {
      {"producto-crm", {.url = p + "/descargas/a.zip", .mostrable = false}, Destino::Descargar},
      {"producto-crm", {.url = p + "/descargas/a.txt", .adjunto = true}, Destino::Descargar},
      {"producto-crm", {.url = "blob:" + p + "/6a1b", .mostrable = false}, Destino::Descargar},
      {"producto-crm", {.url = p + "/marco/a.bin", .principal = false, .mostrable = false}, Destino::Descargar},
      {"producto-crm", {.url = "https://mapas.example/a", .principal = false}, Destino::Mostrar},
      {"producto-crm", {.url = p + "/productos/crm/otra"}, Destino::Mostrar},
      {"producto-crm", {.url = "http://externo.example/"}, Destino::Parar},
      {"main", {.url = "app://localhost/a.zip", .mostrable = false}, Destino::Parar},
      {"main", {.url = "app://localhost/a.txt", .adjunto = true}, Destino::Parar},
  };
  for (const auto& c : casos) EXPECT_EQ(app->simular_respuesta(c.etiqueta, c.r), c.destino) << c.r.url;
  // None of these decisions opens the system browser.
  EXPECT_TRUE(app.ops("abrir_url").empty());
}
