// Drives build/kestrova-sonda as a child process over its JSON-lines protocol.
#include "apoyo.hpp"

#include <gtest/gtest.h>

using prueba::Sonda;
using shell::Json;

namespace {

// Runs the built driver as a child process and checks its line protocol: each request is one JSON
// line, an answer repeats the request's id, and a line that cannot be read as a request gets an
// answer holding only an error. A request either invokes a command (invocar) or simulates a shell
// event (simular). The helper's invocar numbers its calls from 1000 for each driver. Tests read
// both answers and the window or view operations the driver prints on the same stream. Each test
// starts its own driver, so no state passes between them, and several also check that the process
// exits with status 0.
TEST(Sonda, AnswersCallsBridgeErrorsAndBadLines) {
  prueba::CarpetaTemporal hogar;
  // HOME and XDG_CONFIG_HOME point into a temporary folder, so whatever the driver stores lands
  // there and goes away with the folder.
  Sonda s({{"HOME", hogar.ruta()}, {"XDG_CONFIG_HOME", hogar.ruta() + "/config"}});
  // Text that is not JSON, and JSON that is not an object, carry no id to answer to, so only an
  // error comes back.
  s.enviar_texto("esto no es JSON");
  EXPECT_EQ(s.leer(), Json({{"error", "the line is not JSON"}}));
  s.enviar_texto("[1,2]");
  EXPECT_TRUE(s.leer()->contains("error"));
  // A number where the command name should be is also refused with an error.
  s.enviar_texto(R"({"id":1,"invocar":5})");
  EXPECT_TRUE(s.leer()->contains("error"));

  // An unknown command is named in the error. When a calling page is given, the access check
  // answers first, with a different error.
  EXPECT_EQ(s.invocar("no_existe"), Json({{"id", 1000}, {"error", "Command no_existe not found"}}));
  EXPECT_EQ(s.invocar("no_existe", Json::object(), {{"pagina", "https://crm.kestrova.com/"}}),
            Json({{"id", 1001}, {"error", "Command no_existe not allowed by ACL"}}));
  // A clock step is answered once, with ok null, under the request's text id.
  s.enviar(Json{{"id", "reloj"}, {"simular", "reloj"}, {"avanzar_ms", 12000}});
  EXPECT_EQ(s.esperar_id("reloj"), Json({{"id", "reloj"}, {"ok", nullptr}}));
  // A link payload with text after its JSON array still gets ok null, so a bad payload does not
  // fail the simulation request itself.
  s.enviar(Json{{"id", 7}, {"simular", "enlace"}, {"carga", "[\"kestrova://abrir/crm\"] basura"}});
  EXPECT_EQ(s.esperar_id(7), Json({{"id", 7}, {"ok", nullptr}}));
}

// A key repeated inside the zona argument of mover_producto is refused with an error naming that
// key. Repeats that the zona parser does not read, such as an ignored key, a nested object or
// another argument, are let through.
TEST(Sonda, AKeyGivenTwiceInZonaIsRefused) {
  Sonda s;
  const std::string duplicada = "invalid args `zona` for command `mover_producto`: duplicate field ";
  struct Caso {
    const char* zona;
    std::optional<std::string> error;
  };
  const Caso casos[] = {
      {R"({"x":1,"x":2,"y":0,"ancho":1,"alto":1})", duplicada + "`x`"},
      {R"({"alto":1,"x":1,"y":0,"ancho":1,"alto":1})", duplicada + "`alto`"},
      {R"({"x":1,"y":0,"ancho":1,"alto":1,"z":1,"z":2})", std::nullopt},          // an ignored key
      {R"({"x":1,"y":0,"ancho":1,"alto":1,"mas":{"x":1,"x":2}})", std::nullopt},  // inside a nested object
      {R"([1,2,3,4],"otro":{"x":1,"x":2})", std::nullopt},                        // in another argument
  };
  int id = 1;
  for (const auto& c : casos) {
    // The request is written as raw text so the repeated keys reach the driver exactly as written.
    s.enviar_texto(R"({"id":)" + std::to_string(id) + R"(,"invocar":"mover_producto","args":{"zona":)" + c.zona + "}}");
    // An accepted case answers ok null. For example, id 2 expects duplicada followed by `alto`.
    const Json esperado = c.error ? Json{{"id", id}, {"error", *c.error}} : Json{{"id", id}, {"ok", nullptr}};
    EXPECT_EQ(s.esperar_id(id++), esperado) << c.zona;
  }
}

// A second launch with a link is answered first. The driver then reports exactly three operations
// on the main window: unminimize, show, focus.
TEST(Sonda, SecondLaunchAndClosingMain) {
  Sonda s;
  s.enviar(
      Json{{"id", 1}, {"simular", "segunda-instancia"}, {"args", {"kestrova", "kestrova://abrir/x"}}, {"cwd", "/"}});
  ASSERT_TRUE(s.esperar_id(1));
  std::vector<std::string> ops;
  // Answers and operations share one stream, so lines without op are skipped until three are
  // collected. If a line is missing, the ASSERT stops the test instead of letting it loop.
  while (ops.size() < 3) {
    auto j = s.leer();
    ASSERT_TRUE(j) << "missing window operations";
    if (j->contains("op")) ops.push_back((*j)["op"].get<std::string>() + " " + (*j)["etiqueta"].get<std::string>());
  }
  EXPECT_EQ(ops,
            (std::vector<std::string>{"ventana_desminimizar main", "ventana_mostrar main", "ventana_enfocar main"}));

  // Closing the main window answers ok true and is followed by a clean exit.
  s.enviar(Json{{"id", 2}, {"simular", "cerrar"}, {"etiqueta", "main"}});
  EXPECT_EQ(s.esperar_id(2), Json({{"id", 2}, {"ok", true}}));
  EXPECT_EQ(s.esperar_fin(), 0);
}

// Two ways to end are checked on separate drivers: closing standard input, and an explicit salir
// request. The salir request is still answered before the process exits.
TEST(Sonda, EndsAtEndOfInputAndOnSalir) {
  {
    Sonda s;
    s.cerrar_entrada();
    EXPECT_EQ(s.esperar_fin(), 0);
  }
  Sonda s;
  s.enviar(Json{{"id", 9}, {"salir", true}});
  EXPECT_EQ(s.esperar_id(9), Json({{"id", 9}, {"ok", nullptr}}));
  EXPECT_EQ(s.esperar_fin(), 0);
}

// Simulated time can time out a command that waits on the clock. Objects in answers keep their
// members in a fixed order that is not alphabetical.
TEST(Sonda, RestThenMoveTheClockAndMembersInTheirOrder) {
  prueba::CarpetaTemporal hogar;
  Sonda s({{"HOME", hogar.ruta()}, {"XDG_CONFIG_HOME", hogar.ruta() + "/config"}});
  // Collects an object's keys in iteration order, so comparisons check their order as well as
  // their set.
  auto claves = [](const Json& o) {
    std::vector<std::string> r;
    for (const auto& [k, v] : o.items()) r.push_back(k);
    return r;
  };
  // Moving the clock right after the sign-in starts reaches its 300 s wait.
  s.enviar(Json{{"id", 1},
                {"invocar", "login_kestrova"},
                {"args", {{"textos", {{"titulo", "t"}, {"cuerpo", "c"}, {"error", "e"}}}}}});
  // Waiting for the driver to be idle first ensures the sign-in is already waiting when the 300000
  // ms step arrives.
  s.enviar(Json{{"id", 2}, {"simular", "reposo"}});
  EXPECT_EQ(s.esperar_id(2), Json({{"id", 2}, {"ok", nullptr}}));
  s.enviar(Json{{"id", 3}, {"simular", "reloj"}, {"avanzar_ms", 300000}});
  // Answer 1 arrives only after request 3, because the sign-in is held until the clock passes its
  // limit.
  auto r = s.esperar_id(1);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["error"], Json({{"kind", "timeout"}, {"message", "se agotó la espera tras 300000 ms"}}));
  EXPECT_EQ(claves((*r)["error"]), (std::vector<std::string>{"kind", "message"}));

  auto ajustes = s.invocar("ajustes_leer");
  ASSERT_TRUE(ajustes);
  EXPECT_EQ(claves(*ajustes), (std::vector<std::string>{"id", "ok"}));
  // Settings come back as tema, zoomUi, zoomProductos, recientes, portapapeles. Sorted order would
  // differ, so this pins the insertion order.
  EXPECT_EQ(claves((*ajustes)["ok"]),
            (std::vector<std::string>{"tema", "zoomUi", "zoomProductos", "recientes", "portapapeles"}));

  // A web view that does not exist is an answer to the simulation's id.
  s.enviar(Json{{"id", 4}, {"simular", "navegacion"}, {"etiqueta", "zz"}, {"url", "https://a.com/"}});
  EXPECT_EQ(s.esperar_id(4), Json({{"id", 4}, {"error", "no web view `zz`"}}));
  // A view event for an unknown label still answers ok null, unlike the navigation event above.
  s.enviar(Json{{"id", 5}, {"simular", "vista"}, {"etiqueta", "zz"}});
  EXPECT_EQ(s.esperar_id(5), Json({{"id", 5}, {"ok", nullptr}}));
}

// Keychain entries given to the driver are what the session commands read. A llavero request
// without entradas only reads the keychain back.
TEST(Sonda, KeychainEntriesAreGivenAndRead) {
  prueba::CarpetaTemporal hogar;
  // A panel that is not there: a renewal from a stored token fails on the network.
  Sonda s({{"HOME", hogar.ruta()},
           {"XDG_CONFIG_HOME", hogar.ruta() + "/config"},
           {"KESTROVA_PANEL_URL", "https://127.0.0.1:9"}});
  // Sends a llavero request, adding entradas only when given, and returns the answer to that id.
  auto llavero = [&](Json id, std::optional<Json> entradas = std::nullopt) {
    Json linea = {{"id", id}, {"simular", "llavero"}};
    if (entradas) linea["entradas"] = *entradas;
    s.enviar(linea);
    return s.esperar_id(id);
  };
  // An empty keychain reads as an empty object. sesion_actual then has no token to renew and
  // answers ok null.
  EXPECT_EQ(llavero(1), Json({{"id", 1}, {"ok", Json::object()}}));
  EXPECT_EQ(s.invocar("sesion_actual"), Json({{"id", 1000}, {"ok", nullptr}}));  // nothing to renew

  // Given entries are merged into the keychain, and the answer lists everything it now holds.
  EXPECT_EQ(llavero(2, Json{{"panel-refresh", "r1"}, {"bloqueo-al-abrir", "1"}}),
            Json({{"id", 2}, {"ok", {{"bloqueo-al-abrir", "1"}, {"panel-refresh", "r1"}}}}));
  // With bloqueo-al-abrir set, the lock reads as active even though it is not available.
  EXPECT_EQ((*s.invocar("bloqueo_estado"))["ok"], Json({{"disponible", false}, {"activo", true}}));
  // The stored refresh token makes sesion_actual try to renew against the panel address given
  // above. Nothing listens there, so the error kind is red.
  EXPECT_EQ((*s.invocar("sesion_actual"))["error"]["kind"], "red");  // it renewed from the given token
  // A null value deletes its key. Deleting a key that was never stored (otra) is not an error.
  EXPECT_EQ(llavero(3, Json{{"bloqueo-al-abrir", nullptr}, {"otra", nullptr}}),
            Json({{"id", 3}, {"ok", {{"panel-refresh", "r1"}}}}));

  // What a call deleted shows; the state form answers as before and the entries stay readable.
  EXPECT_EQ((*s.invocar("cerrar_sesion"))["ok"], nullptr);
  // The keychain reads empty after cerrar_sesion, so signing out removed the refresh token.
  EXPECT_EQ(llavero(4), Json({{"id", 4}, {"ok", Json::object()}}));
  // estado bloqueado locks the keychain for the rest of the test. Entries can still be given and
  // read.
  s.enviar(Json{{"id", 5}, {"simular", "llavero"}, {"estado", "bloqueado"}});
  EXPECT_EQ(s.esperar_id(5), Json({{"id", 5}, {"ok", nullptr}}));
  EXPECT_EQ(llavero(6, Json{{"panel-refresh", "r2"}}), Json({{"id", 6}, {"ok", {{"panel-refresh", "r2"}}}}));
  // While the keychain is locked, sign-out's delete fails and comes back as kind interno.
  EXPECT_EQ((*s.invocar("cerrar_sesion"))["error"]["kind"], "interno");  // locked: the program cannot delete it

  // A non-text value and an array for entradas are each refused with an error that carries no id.
  for (const char* mala : {R"({"id":7,"simular":"llavero","entradas":{"panel-refresh":5}})",
                           R"({"id":8,"simular":"llavero","entradas":["panel-refresh"]})"}) {
    s.enviar_texto(mala);
    auto r = s.leer();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, Json({{"error", "`entradas` must be an object of texts or nulls"}})) << mala;
  }
  // The keychain still holds r2, so neither the refused lines nor the failed sign-out changed it.
  EXPECT_EQ(llavero(9), Json({{"id", 9}, {"ok", {{"panel-refresh", "r2"}}}}));
}

}  // namespace

namespace {

// The driver applies the shell's rules: the zoom factor, the main window's pages, and a main-frame load.
TEST(Sonda, TheShellsRulesThroughTheDriver) {
  prueba::CarpetaTemporal hogar;
  Sonda s({{"HOME", hogar.ruta()}, {"XDG_CONFIG_HOME", hogar.ruta() + "/config"}});
  // A zoom factor of zero or below is refused; each call takes the next helper id.
  EXPECT_EQ(s.invocar("plugin:vista|zoom", {{"factor", 0}}), Json({{"id", 1000}, {"error", "invalid zoom factor"}}));
  EXPECT_EQ(s.invocar("plugin:vista|zoom", {{"factor", -3}}), Json({{"id", 1001}, {"error", "invalid zoom factor"}}));
  struct Caso {
    Json linea;
    Json ok;
  };
  const Caso casos[] = {
      {{{"simular", "navegacion"}, {"etiqueta", "main"}, {"url", "https://externo.example/"}}, false},
      {{{"simular", "navegacion"}, {"etiqueta", "main"}, {"url", "app://localhost/index.html#/inicio"}}, true},
      {{{"simular", "navegacion"}, {"etiqueta", "main"}, {"url", "https://app.localhost/"}, {"gesto", false}}, false},
      {{{"simular", "carga-principal"}, {"etiqueta", "main"}, {"url", "app://localhost/index.html"}}, true},
      {{{"simular", "carga-fallida"}, {"etiqueta", "main"}, {"url", "app://localhost/x.html"}}, false},
      {{{"simular", "nueva-ventana"}, {"etiqueta", "main"}, {"url", "https://x.example/"}, {"gesto", false}}, false},
  };
  int id = 1;
  // c is a copy, so the id can be written into its line without touching the case table.
  for (auto c : casos) {
    c.linea["id"] = id;
    s.enviar(c.linea);
    EXPECT_EQ(s.esperar_id(id), Json({{"id", id}, {"ok", c.ok}})) << c.linea.dump();
    ++id;
  }
  // An event for a label with no web view answers with an error under the request's id.
  s.enviar(Json{{"id", id}, {"simular", "carga-principal"}, {"etiqueta", "nadie"}, {"url", "https://x.example/"}});
  EXPECT_EQ(s.esperar_id(id), Json({{"id", id}, {"error", "no web view `nadie`"}}));
  s.enviar(Json{{"id", ++id}, {"simular", "fin-proceso"}, {"etiqueta", "nadie"}});
  EXPECT_EQ(s.esperar_id(id), Json({{"id", id}, {"error", "no web view `nadie`"}}));
}

// A web process that ends twice in a row: the main view is loaded again at once, then after a pause.
TEST(Sonda, AWebProcessThatEndsAgainWaitsBeforeItsPageLoads) {
  prueba::CarpetaTemporal hogar;
  Sonda s({{"HOME", hogar.ruta()}, {"XDG_CONFIG_HOME", hogar.ruta() + "/config"}});
  // Counts vista_navegar operations on main among the lines the driver has reported so far.
  auto navegadas = [&] {
    int n = 0;
    for (const auto& l : s.vistas()) n += l.value("op", "") == "vista_navegar" && l["etiqueta"] == "main";
    return n;
  };
  // The first end of the web process reloads main at once, so there is one navigation.
  s.enviar(Json{{"id", 1}, {"simular", "fin-proceso"}, {"etiqueta", "main"}});
  EXPECT_EQ(s.esperar_id(1), Json({{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(navegadas(), 1);
  // A second end right after the first does not reload yet; even once the driver is idle the count
  // stays at 1.
  s.enviar(Json{{"id", 2}, {"simular", "fin-proceso"}, {"etiqueta", "main"}, {"motivo", "exceeded memory limit"}});
  EXPECT_EQ(s.esperar_id(2), Json({{"id", 2}, {"ok", nullptr}}));
  s.enviar(Json{{"id", 3}, {"simular", "reposo"}});
  EXPECT_EQ(s.esperar_id(3), Json({{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(navegadas(), 1);
  // One simulated second lets the delayed reload run, bringing the count to 2.
  s.enviar(Json{{"id", 4}, {"simular", "reloj"}, {"avanzar_ms", 1000}});
  EXPECT_EQ(s.esperar_id(4), Json({{"id", 4}, {"ok", nullptr}}));
  EXPECT_EQ(navegadas(), 2);
}

}  // namespace
