// The shell's own operations ("plugin:…") and its in-memory keychain, on the headless shell: the checks
// and answers that every backend shares.
#include "acceso/secretos.hpp"
#include "apoyo.hpp"
#include "config/configuracion.hpp"
#include "nucleo/calculadora.hpp"
#include "shell/instancia.hpp"
#include "shell/mensaje.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using prueba::AppDePrueba;
using shell::Json;

namespace {

// Each operation is called through AppDePrueba with a JSON argument object. A wrong type, or a
// missing required key, gets "invalid args `key` for command `op`". Other refusals carry their own
// texts. The operations the test shell records afterwards show which calls took effect.
TEST(Operaciones, ArgumentsAreCheckedTheSameForEveryShell) {
  struct Caso {
    std::string nombre;
    Json args;
    bool ok;
    Json valor;
  };
  // Builds the exact refusal text for one argument of one operation.
  const auto invalido = [](const char* clave, const std::string& op) {
    return Json("invalid args `" + std::string(clave) + "` for command `" + op + "`");
  };
  // tema accepts "dark", null or no key, and refuses an unknown name or a number. The opener
  // checks the scheme without regard to letter case, so MAILTO and HTTPS pass. instalar with an
  // unknown id, and emitir, which this shell lacks, get texts of their own.
  const Caso casos[] = {
      {"plugin:app|version", {}, true, "43.0.0"},
      {"plugin:so|plataforma", {}, true, "linux"},
      {"plugin:ventana|tema", {{"tema", "dark"}}, true, nullptr},
      {"plugin:ventana|tema", {{"tema", nullptr}}, true, nullptr},
      {"plugin:ventana|tema", Json::object(), true, nullptr},
      {"plugin:ventana|tema", {{"tema", "azul"}}, false, invalido("tema", "plugin:ventana|tema")},
      {"plugin:ventana|tema", {{"tema", 1}}, false, invalido("tema", "plugin:ventana|tema")},
      {"plugin:eventos|escuchar", {{"evento", "x"}}, true, nullptr},
      {"plugin:eventos|escuchar", Json::object(), false, invalido("evento", "plugin:eventos|escuchar")},
      {"plugin:eventos|dejar", {{"evento", 3}}, false, invalido("evento", "plugin:eventos|dejar")},
      {"plugin:vista|zoom", {{"factor", "1"}}, false, invalido("factor", "plugin:vista|zoom")},
      {"plugin:vista|zoom", {{"factor", 1.5}}, true, nullptr},
      {"plugin:abridor|abrir_url", {{"url", 5}}, false, invalido("url", "plugin:abridor|abrir_url")},
      {"plugin:abridor|abrir_url", {{"url", "file:///etc/passwd"}}, false, "url not allowed: file:///etc/passwd"},
      {"plugin:abridor|abrir_url", {{"url", "javascript:alert(1)"}}, false, "url not allowed: javascript:alert(1)"},
      {"plugin:abridor|abrir_url", {{"url", "MAILTO:ana@kestrova.com"}}, true, nullptr},
      {"plugin:abridor|abrir_url", {{"url", "HTTPS://kestrova.com/"}}, true, nullptr},
      {"plugin:abridor|mostrar", Json::object(), false, invalido("ruta", "plugin:abridor|mostrar")},
      {"plugin:actualizador|instalar", {{"id", 7}}, false, "no pending update with this id"},
      {"plugin:eventos|emitir", {}, false, "plugin:eventos|emitir is not available in this shell"},
  };
  AppDePrueba app;
  for (const auto& c : casos) {
    auto r = app.llamar(c.nombre, c.args);
    EXPECT_EQ(r.ok, c.ok) << c.nombre << " " << c.args.dump();
    EXPECT_EQ(r.valor, c.valor) << c.nombre << " " << c.args.dump();
  }
  // Only the allowed URLs reached the opener; the theme and the zoom were applied.
  std::vector<std::string> abiertas;
  // The shell records every call that reached the opener; this collects the url of each one.
  for (const auto& o : app.ops("abrir_url")) abiertas.push_back(o["url"]);
  // Only the two allowed URLs, in call order, reached the opener. The refused file and javascript
  // URLs never did.
  EXPECT_EQ(abiertas, (std::vector<std::string>{"MAILTO:ana@kestrova.com", "HTTPS://kestrova.com/"}));
  // After "dark", the later calls with null and with no tema leave no theme set.
  EXPECT_EQ(app->tema(), std::nullopt);
  // The refused string "1" did not touch the zoom, so the accepted 1.5 stands.
  EXPECT_EQ(app->vista("main")["zoom"], 1.5);
}

// The two windows show the same page and differ only in the propia flag. The command is sent from
// each one by its label. Only the window marked propia gets the command's answer (null); the other
// gets the ACL refusal.
TEST(Operaciones, OnlyWindowsShowingTheApplicationsPageReachTheBridge) {
  AppDePrueba app;
  for (bool propia : {true, false}) {
    shell::EspecVentana e;
    e.etiqueta = propia ? "calculadora" : "ajena";
    e.pagina = "index.html?utilidad=calculadora";
    e.propia = propia;
    ASSERT_TRUE(app->crear_ventana(e));
    auto r = app.llamar("plugin:ventana|ocultar", Json::object(), e.etiqueta);
    EXPECT_EQ(r.valor, propia ? Json(nullptr) : Json("Command plugin:ventana|ocultar not allowed by ACL"));
  }
}

// Arguments nested past the bridge's limit are refused before any command decodes them (built here
// without recursion; the call moves them).
TEST(Operaciones, ThePageMessageNamesTheKeysAnArgumentGaveTwice) {
  // Under args, "zona" gives x three times and y twice, and its inner "n" gives a twice. Only the
  // keys repeated directly inside "zona" are recorded, each once. The nested "n" and the "zona"
  // under "otro" add nothing, and the last value wins, so x is 5.
  auto m = shell::leer_mensaje(
      R"({"nombre":"abrir_producto","args":{"clave":"crm","zona":{"x":1,"y":2,"x":3,"y":4,"x":5,"n":{"a":1,"a":2}}},)"
      R"("otro":{"args":{"zona":{"b":1,"b":2}}}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->repetidas, (shell::Repetidas{{"zona", {"x", "y"}}}));
  EXPECT_EQ(m->args["zona"]["x"], 5);
}

TEST(Operaciones, ThePageMessageIsACallOrNothing) {
  // Text of n '[' followed by n ']': an empty array nested n deep.
  const auto anidado = [](int niveles) { return std::string(niveles, '[') + std::string(niveles, ']'); };
  struct Caso {
    std::string texto;
    std::optional<std::string> nombre;  // none: not a call
    Json args;
    std::optional<std::string> profunda;
  };
  // A missing or non-object args becomes an empty object. Repeated nombre and args keys keep their
  // last value. A non-string nombre, a top level that is not an object, trailing text, an unclosed
  // object or empty text give no call at all. In the three deep cases, the last one never closes
  // the outer object, so it is no message.
  const Caso casos[] = {
      {R"({"nombre":"eco","args":{"t":"a\u00e9\n","n":-1,"x":1.5,"v":[true,null,{}]}})",
       "eco",
       {{"t", "a\u00e9\n"}, {"n", -1}, {"x", 1.5}, {"v", {true, nullptr, Json::object()}}},
       std::nullopt},
      {R"({"nombre":"eco"})", "eco", Json::object(), std::nullopt},
      {R"({"nombre":"eco","args":[1]})", "eco", Json::object(), std::nullopt},
      {R"({"args":{"a":1},"nombre":"otro","nombre":"eco","args":{"b":2}})", "eco", {{"b", 2}}, std::nullopt},
      {R"({"nombre":1,"args":{}})", std::nullopt, nullptr, std::nullopt},
      {R"(["eco"])", std::nullopt, nullptr, std::nullopt},
      {R"("eco")", std::nullopt, nullptr, std::nullopt},
      {R"([{"nombre":"eco"}])", std::nullopt, nullptr, std::nullopt},
      {R"({"nombre":"eco"} x)", std::nullopt, nullptr, std::nullopt},
      {R"({"nombre":"eco","args":{"a":1})", std::nullopt, nullptr, std::nullopt},
      {"", std::nullopt, nullptr, std::nullopt},
      // Past the limit: named by the last key of the second level, even outside "args".
      {R"({"nombre":"eco","args":{"a":1},"otro":{"k":)" + anidado(600) + "}}", "eco", {{"a", 1}}, "k"},
      {R"({"nombre":"eco","args":{"a":1,"b":)" + anidado(600) + "}}", "eco", nullptr, "b"},
      {R"({"nombre":"eco","args":{"b":)" + anidado(600) + "}", std::nullopt, nullptr, std::nullopt},
  };
  for (const auto& c : casos) {
    auto m = shell::leer_mensaje(c.texto);
    // Only the first 80 characters are printed, because some texts hold 600 levels of brackets.
    ASSERT_EQ(m.has_value(), c.nombre.has_value()) << c.texto.substr(0, 80);
    if (!m) continue;
    EXPECT_EQ(m->nombre, *c.nombre) << c.texto.substr(0, 80);
    // A null args in a case means the args are not compared, as in the deep case inside args.
    if (!c.args.is_null()) {
      EXPECT_EQ(m->args, c.args) << c.texto.substr(0, 80);
    }
    EXPECT_EQ(m->profunda, c.profunda) << c.texto.substr(0, 80);
  }
}

// The envelope must equal the compact dump of {"ok", "valor"} with invalid UTF-8 replaced rather
// than thrown. This is checked for both ok values and for values holding stray bytes at any depth.
TEST(Operaciones, TheAnswersEnvelopeIsTheValuesOwnText) {
  const Json valores[] = {
      nullptr, "texto", "\xff", 1.0, Json::array({1, "é", Json::object()}), Json{{"z", 1}, {"a", {{"b", "\xc3"}}}}};
  for (bool ok : {true, false}) {
    for (const auto& v : valores) {
      EXPECT_EQ(shell::sobre_de_respuesta(ok, v),
                Json({{"ok", ok}, {"valor", v}}).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
  }
  // A lone 0xFF byte comes out as the UTF-8 bytes of the replacement character.
  EXPECT_EQ(shell::sobre_de_respuesta(false, "\xff"), "{\"ok\":false,\"valor\":\"\xef\xbf\xbd\"}");
}

TEST(Operaciones, ASecondLaunchsMessageIsBoundedAndReadsBack) {
  // The message for one empty argument with cwd "/" gives the fixed overhead. Padding a single
  // argument with resto bytes then fills the message exactly to the maximum.
  const std::string vacio = *shell::mensaje_de_instancia({""}, "/");
  const std::size_t resto = shell::kMaximoMensajeDeInstancia - vacio.size();
  // The expected text shows the limit is 1048576 bytes. A padding of resto gives exactly 1048576,
  // and resto + 1 gives 1048577, which is refused.
  for (const auto& [relleno, cabe] : std::vector<std::pair<std::size_t, bool>>{{resto, true}, {resto + 1, false}}) {
    const std::vector<std::string> args{std::string(relleno, 'a')};
    auto m = shell::mensaje_de_instancia(args, "/");
    ASSERT_EQ(m.has_value(), cabe) << relleno;
    if (cabe) {
      EXPECT_EQ(m->size(), shell::kMaximoMensajeDeInstancia);
      // At the limit, reading the message back gives the same arguments and cwd.
      auto l = shell::leer_mensaje_de_instancia(*m);
      ASSERT_TRUE(l);
      EXPECT_EQ(l->args, args);
      EXPECT_EQ(l->cwd, "/");
    } else {
      EXPECT_EQ(m.error().texto,
                "the arguments are too long to hand to the running instance (1048577 bytes, at most "
                "1048576)");
    }
  }
}

// 512 levels are accepted, while 513 and 10000 are refused with a text naming the top-level key
// "ajustes". A program command and a plugin operation get the same check and the same text.
TEST(Operaciones, DeeplyNestedArgumentsAreRefusedUnread) {
  AppDePrueba app;
  for (const auto& [niveles, ok] : std::vector<std::pair<int, bool>>{{10000, false}, {512, true}, {513, false}}) {
    // Built afresh for each call and moved in: copying it would recurse.
    const auto anidados = [niveles] {
      // Each loop pass wraps one more array around the innermost null. With niveles 2, args is
      // {"otro":1,"ajustes":[null]}; each further level adds one array.
      Json args = {{"otro", 1}};
      Json* v = &args["ajustes"];
      for (int i = 2; i <= niveles; ++i) {
        *v = Json::array({nullptr});
        v = &(*v)[0];
      }
      return args;
    };
    for (const std::string nombre : {"ajustes_guardar", "plugin:app|version"}) {
      auto r = app.llamar(nombre, anidados());
      if (ok) {
        // When the nesting is accepted, the answer may be anything except the nesting refusal;
        // whether the command itself succeeds is not checked.
        EXPECT_FALSE(r.valor.is_string() && r.valor.get<std::string>().find("nested deeper") != std::string::npos)
            << niveles;
      } else {
        EXPECT_EQ(r.valor, "invalid args `ajustes` for command `" + nombre + "`: nested deeper than 512 levels")
            << niveles;
      }
    }
  }
}

// A child web view of "main" on a remote page, as a product view is.
void vista_hija(AppDePrueba& app, const std::string& etiqueta, const std::string& url) {
  // A 400×300 child at the origin, with an empty agent, no background and no handlers.
  ASSERT_TRUE(app->crear_vista("main", shell::EspecVista{.etiqueta = etiqueta,
                                                         .url = url,
                                                         .agente = "",
                                                         .zona = {0, 0, 400, 300},
                                                         .fondo = std::nullopt,
                                                         .manejadores = {}}));
}

// Forwarded to main are Ctrl or Meta with k (Alt allowed), Ctrl+comma, Ctrl with a digit,
// Ctrl+Shift+V, and the zoom keys + = - _ 0. Kept in the child view are Shift+comma, Alt with a
// digit or with 0, Ctrl+Shift+Alt+V, plain Ctrl+v, a, c, Shift+1, and keys without Ctrl or Meta.
TEST(Teclas, WindowShortcutsInAChildViewGoToTheWindowsPage) {
  struct Caso {
    shell::Tecla tecla;
    bool a_la_ventana;
  };
  // Builds a Ctrl chord; meta is always false here.
  const auto ctrl = [](std::string k, bool shift = false, bool alt = false) {
    return shell::Tecla{.clave = std::move(k), .ctrl = true, .alt = alt, .shift = shift, .meta = false};
  };
  const Caso casos[] = {
      {ctrl("k"), true},
      {ctrl("K", true), true},
      {ctrl("k", false, true), true},
      {shell::Tecla{.clave = "k", .ctrl = false, .alt = false, .shift = false, .meta = true}, true},
      {ctrl(","), true},
      {ctrl(",", true), false},
      {ctrl("1"), true},
      {ctrl("9"), true},
      {ctrl("1", false, true), false},
      {ctrl("!", true), false},
      {ctrl("V", true), true},
      {ctrl("v"), false},
      {ctrl("V", true, true), false},
      {ctrl("+", true), true},
      {ctrl("="), true},
      {ctrl("-"), true},
      {ctrl("_", true), true},
      {ctrl("0"), true},
      {ctrl("0", false, true), false},
      {ctrl("a"), false},
      {ctrl("c"), false},
      {shell::Tecla{.clave = "k", .ctrl = false, .alt = false, .shift = false, .meta = false}, false},
      {shell::Tecla{.clave = "1", .ctrl = false, .alt = false, .shift = false, .meta = false}, false},
  };
  AppDePrueba app;
  vista_hija(app, "producto-crm", "https://crm.example/");
  for (const auto& c : casos) {
    const std::string caso = c.tecla.clave + (c.tecla.ctrl ? " ctrl" : "") + (c.tecla.meta ? " meta" : "") +
                             (c.tecla.shift ? " shift" : "") + (c.tecla.alt ? " alt" : "");
    // The record is cleared for each case, so only this key's evaluation is seen.
    app->limpiar_registro();
    EXPECT_EQ(app->simular_tecla("producto-crm", c.tecla), c.a_la_ventana) << caso;
    const auto evaluados = app.ops("vista_evaluar");
    if (!c.a_la_ventana) {
      EXPECT_TRUE(evaluados.empty()) << caso;
      continue;
    }
    // Exactly one script runs, in main. It passes the key and its modifiers as JSON, behind a &&
    // guard, so a page without window.__kestrova ignores it.
    ASSERT_EQ(evaluados.size(), 1u) << caso;
    EXPECT_EQ(evaluados[0]["etiqueta"], "main");
    const Json datos = {{"key", c.tecla.clave},
                        {"ctrl", c.tecla.ctrl},
                        {"alt", c.tecla.alt},
                        {"shift", c.tecla.shift},
                        {"meta", c.tecla.meta}};
    EXPECT_EQ(evaluados[0]["js"], "window.__kestrova&&window.__kestrova.__tecla(" + datos.dump() + ")") << caso;
  }
  // The window's own page gets its keys itself.
  app->limpiar_registro();
  // On main itself a shortcut is neither forwarded nor evaluated.
  EXPECT_FALSE(app->simular_tecla("main", ctrl("k")));
  EXPECT_TRUE(app.ops("vista_evaluar").empty());
}

// XDG_STATE_HOME points at a temporary folder, set before the app is built, and the log is read
// from that app's carpetas().registro. After each ended process the view is sent once to the page
// it was showing.
TEST(ProcesoWeb, AnEndedWebProcessLoadsTheViewsPageAgainAndIsLogged) {
  prueba::CarpetaTemporal tmp;
  prueba::Entorno xdg{"XDG_STATE_HOME", tmp.ruta()};
  AppDePrueba app;
  vista_hija(app, "producto-crm", "https://crm.example/app/entrar?ticket=t");
  // fijar_url moves the child to a later page, and that later page is the one the reload must use.
  app->fijar_url("producto-crm", "https://crm.example/contactos/5#nota");
  shell::EspecVentana calculadora;
  calculadora.etiqueta = "calculadora";
  calculadora.pagina = "index.html?utilidad=calculadora";
  calculadora.propia = true;
  ASSERT_TRUE(app->crear_ventana(calculadora));
  struct Caso {
    std::string vista, url;
  };
  const Caso casos[] = {
      {"producto-crm", "https://crm.example/contactos/5#nota"},  // its current URL, not its first one
      {"main", "app://localhost/index.html"},
      {"calculadora", "app://localhost/index.html?utilidad=calculadora"},
  };
  for (const auto& c : casos) {
    app->limpiar_registro();
    // The reason given here is the text shown in parentheses in the log line.
    app->simular_fin_de_proceso(c.vista, "crashed");
    const auto navegadas = app.ops("vista_navegar");
    ASSERT_EQ(navegadas.size(), 1u) << c.vista;
    EXPECT_EQ(navegadas[0]["etiqueta"], c.vista);
    EXPECT_EQ(navegadas[0]["url"], c.url);
  }
  // A view that is gone is not brought back.
  app->limpiar_registro();
  // An unknown label gets no navigation.
  app->simular_fin_de_proceso("producto-otro", "crashed");
  EXPECT_TRUE(app.ops("vista_navegar").empty());

  std::ifstream f(app->carpetas().registro + "/kestrova.log");
  std::vector<std::string> lineas;
  // Only the text after the first space of each line is compared.
  for (std::string l; std::getline(f, l);) lineas.push_back(l.substr(l.find(' ') + 1));
  EXPECT_EQ(lineas, (std::vector<std::string>{
                        "[vista] el proceso web de producto-crm terminó (crashed); se carga de nuevo",
                        "[vista] el proceso web de main terminó (crashed); se carga de nuevo",
                        "[vista] el proceso web de calculadora terminó (crashed); se carga de nuevo",
                    }));
}

// A view whose process keeps ending soon after each load: a product view is left unloaded (and hidden) until
// it is asked to load, the main view waits a doubling pause; each end is told, and logged at most 10 times a
// minute per view.
TEST(ProcesoWeb, AViewWhoseProcessKeepsEndingIsBounded) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  prueba::CarpetaTemporal tmp;
  prueba::Entorno xdg{"XDG_STATE_HOME", tmp.ruta()};
  AppDePrueba app;
  vista_hija(app, "producto-crm", "https://crm.example/app/entrar?ticket=t");
  app->fijar_url("producto-crm", "https://crm.example/contactos/5");
  const std::string pagina = "https://crm.example/contactos/5";
  // Returns "label url" for each recorded navigation and clears the record, so each call sees only
  // what happened since the previous one.
  auto navegadas = [&] {
    std::vector<std::string> u;
    for (const auto& o : app.ops("vista_navegar"))
      u.push_back(o["etiqueta"].get<std::string>() + " " + o["url"].get<std::string>());
    app->limpiar_registro();
    return u;
  };
  // The recarga field of each kProcesoTerminado event for this view.
  auto recargas = [&](const std::string& vista) {
    std::vector<Json> r;
    for (const auto& e : app.eventos(std::string(shell::kProcesoTerminado)))
      if (e["carga"]["vista"] == vista) r.push_back(e["carga"]["recarga"]);
    return r;
  };
  using V = std::vector<std::string>;

  // Product view: the first end loads it again at once; one within 30 s of that load leaves it unloaded,
  // hidden, and the page of "main" is told.
  app->simular_fin_de_proceso("producto-crm", "crashed");
  // The first end loads the view's current page again at once.
  EXPECT_EQ(navegadas(), V{"producto-crm " + pagina});
  app->avanzar(seconds(29));
  app->simular_fin_de_proceso("producto-crm", "exceeded memory limit");
  // Since the record was last cleared there is one event for the view, and its recarga is null.
  EXPECT_EQ(recargas("producto-crm"), std::vector<Json>{nullptr});
  // The event goes to main.
  EXPECT_EQ(app.eventos(std::string(shell::kProcesoTerminado))[0]["a"], "main");
  // The view is hidden once and then not navigated.
  EXPECT_EQ(app.ops("vista_ocultar").size(), 1u);
  EXPECT_EQ(navegadas(), V{});
  // The retry takes it back to its page; ending again within 30 s of that load leaves it unloaded again.
  app->avanzar(seconds(40));
  ASSERT_TRUE(app->vista_recargar("producto-crm"));
  // The retry goes to the current page, not to the first URL.
  EXPECT_EQ(navegadas(), V{"producto-crm " + pagina});
  app->avanzar(seconds(29));
  app->simular_fin_de_proceso("producto-crm", "crashed");
  // Ending 29 s after that load leaves the view unloaded again.
  EXPECT_EQ(navegadas(), V{});
  // 30 s without an end: loaded again at once.
  ASSERT_TRUE(app->vista_recargar("producto-crm"));
  // Here the 30 s pass before the end, so the end is not soon after a load; (void)navegadas()
  // first drops the retry's own navigation.
  app->avanzar(seconds(30));
  (void)navegadas();
  app->simular_fin_de_proceso("producto-crm", "crashed");
  EXPECT_EQ(navegadas(), V{"producto-crm " + pagina});

  // The main view: at once, then after 1 s, 2 s, 4 s … at most 60 s while each end comes within 30 s of
  // its load; 30 s after a load, at once again.
  const std::string principal = "main app://localhost/index.html";
  app->simular_fin_de_proceso("main", "crashed");
  EXPECT_EQ(navegadas(), V{principal});
  // Each end comes 29 s after the last load, so the pause doubles from 1 s and stops at 60 s. One
  // millisecond before the pause nothing is loaded; at the pause itself main is sent to its page.
  for (int pausa : {1, 2, 4, 8, 16, 32, 60, 60}) {
    app->avanzar(seconds(29));
    app->simular_fin_de_proceso("main", "crashed");
    // Waits, up to 5 s, until the single pause timer is set.
    ASSERT_TRUE(app->esperar([&] { return app->temporizadores() == 1; }, seconds(5))) << pausa;
    app->avanzar(milliseconds(pausa * 1000 - 1));
    EXPECT_EQ(navegadas(), V{}) << pausa;
    app->avanzar(milliseconds(1));
    EXPECT_EQ(navegadas(), V{principal}) << pausa;
  }
  // 30 s after the last load, the end counts as fresh again.
  app->avanzar(seconds(30));
  app->simular_fin_de_proceso("main", "crashed");
  EXPECT_EQ(navegadas(), V{principal});
  // "main" hears of other views only: its own page has ended.
  EXPECT_TRUE(app.eventos(std::string(shell::kProcesoTerminado)).empty());

  std::ifstream f(app->carpetas().registro + "/kestrova.log");
  std::map<std::string, int> veces;
  // Counts the lines by their text after the first space. The product view has 2 lines for
  // immediate reloads (the first end and the one after 30 s) and 2 lines for being left unloaded,
  // one per reason. main has 2 immediate reloads and one line per pause, with 60 s appearing
  // twice.
  for (std::string l; std::getline(f, l);) ++veces[l.substr(l.find(' ') + 1)];
  const std::string producto = "[vista] el proceso web de producto-crm terminó (";
  const std::string detenida = ") otra vez antes de 30 s; queda sin cargar hasta que se reintente";
  const std::string main = "[vista] el proceso web de main terminó (crashed); se carga de nuevo";
  EXPECT_EQ(veces, (std::map<std::string, int>{
                       {producto + "crashed); se carga de nuevo", 2},
                       {producto + "crashed" + detenida, 1},
                       {producto + "exceeded memory limit" + detenida, 1},
                       {main, 2},
                       {main + " en 1 s", 1},
                       {main + " en 2 s", 1},
                       {main + " en 4 s", 1},
                       {main + " en 8 s", 1},
                       {main + " en 16 s", 1},
                       {main + " en 32 s", 1},
                       {main + " en 60 s", 2},
                   }));
}

// A create under a label that is taken fails and leaves the live view's ends as they were; a view made anew
// under a label starts with none.
TEST(ProcesoWeb, ACreateUnderATakenLabelKeepsTheLiveViewsEnds) {
  using std::chrono::seconds;
  AppDePrueba app;
  const std::string pagina = "https://crm.example/contactos/5";
  vista_hija(app, "producto-crm", "https://crm.example/app/entrar?ticket=t");
  app->fijar_url("producto-crm", pagina);
  // The same label as the live child, but a different URL.
  const shell::EspecVista otra{.etiqueta = "producto-crm",
                               .url = "https://crm.example/otra",
                               .agente = "",
                               .zona = {0, 0, 400, 300},
                               .fondo = std::nullopt,
                               .manejadores = {}};
  // Left unloaded, the product view's retry still takes it back to its page.
  app->simular_fin_de_proceso("producto-crm", "crashed");
  app->avanzar(seconds(29));
  // Two ends 29 s apart leave the child unloaded before the create is tried.
  app->simular_fin_de_proceso("producto-crm", "crashed");
  EXPECT_FALSE(app->crear_vista("main", otra));
  app->limpiar_registro();
  ASSERT_TRUE(app->vista_recargar("producto-crm"));
  ASSERT_EQ(app.ops("vista_navegar").size(), 1u);
  // The retry goes to the live view's page, not to otra's URL, so the failed create changed
  // nothing.
  EXPECT_EQ(app.ops("vista_navegar")[0]["url"], pagina);
  // The main view's end soon after its load still waits its pause.
  app->simular_fin_de_proceso("main", "crashed");
  app->avanzar(seconds(29));
  shell::EspecVentana principal;
  principal.etiqueta = "main";
  principal.pagina = "index.html";
  // A second window under "main" is refused.
  EXPECT_FALSE(app->crear_ventana(principal));
  app->limpiar_registro();
  app->simular_fin_de_proceso("main", "crashed");
  EXPECT_TRUE(app.ops("vista_navegar").empty());
  // main's second end, 29 s after its first, still waits its pause: no navigation and one timer.
  EXPECT_TRUE(app->esperar([&] { return app->temporizadores() == 1; }, seconds(5)));
  // Closed and made anew within 30 s of its last load, the product view's first end loads it at once.
  ASSERT_TRUE(app->vista_cerrar("producto-crm"));
  ASSERT_TRUE(app->crear_vista("main", otra));
  app->limpiar_registro();
  app->simular_fin_de_proceso("producto-crm", "crashed");
  ASSERT_EQ(app.ops("vista_navegar").size(), 1u);
  // The new view under the same label has no earlier ends, so its first end goes at once to its
  // own URL.
  EXPECT_EQ(app.ops("vista_navegar")[0]["url"], "https://crm.example/otra");
}

// A load that the program asks of the main view while it waits its pause ends the pause: the pause loads
// nothing after it.
TEST(ProcesoWeb, ALoadAskedDuringAPauseEndsIt) {
  using std::chrono::seconds;
  // A reload and a navigation of main are each tried during the 1 s pause. 2 s later the pause has
  // loaded nothing.
  for (const bool recargar : {false, true}) {
    AppDePrueba app;
    app->simular_fin_de_proceso("main", "crashed");
    app->avanzar(seconds(29));
    app->simular_fin_de_proceso("main", "crashed");
    ASSERT_TRUE(app->esperar([&] { return app->temporizadores() == 1; }, seconds(5))) << recargar;
    ASSERT_TRUE(recargar ? app->vista_recargar("main") : app->vista_navegar("main", "app://localhost/index.html?otra"));
    app->limpiar_registro();
    app->avanzar(seconds(2));
    EXPECT_TRUE(app.ops("vista_navegar").empty()) << recargar;
  }
}

// The window for counting lines starts at the first line.
TEST(ProcesoWeb, AViewWritesAtMostTenLinesAMinuteOfItsEnds) {
  prueba::CarpetaTemporal tmp;
  prueba::Entorno xdg{"XDG_STATE_HOME", tmp.ruta()};
  AppDePrueba app;
  vista_hija(app, "producto-crm", "https://crm.example/");
  auto lineas = [&] {
    std::ifstream f(app->carpetas().registro + "/kestrova.log");
    std::map<std::string, int> n;
    // Takes the label between "de " and " terminó" in each line.
    for (std::string l; std::getline(f, l);) ++n[l.substr(l.find("de ") + 3, l.find(" terminó") - l.find("de ") - 3)];
    return n;
  };
  using N = std::map<std::string, int>;
  // Twelve ends of each view, 4 s apart, span 0 to 44 s; the clock ends at 48 s.
  for (int i = 0; i < 12; ++i) {
    app->simular_fin_de_proceso("producto-crm", "crashed");
    app->simular_fin_de_proceso("main", "crashed");
    app->avanzar(std::chrono::seconds(4));
  }
  // Only 10 lines per view are written within the minute.
  EXPECT_EQ(lineas(), (N{{"producto-crm", 10}, {"main", 10}}));
  // Each end is still told and acted on.
  EXPECT_EQ(app.eventos(std::string(shell::kProcesoTerminado)).size(), 12u);
  // A minute after the first line, one more.
  app->avanzar(std::chrono::seconds(12));
  app->simular_fin_de_proceso("producto-crm", "crashed");
  EXPECT_EQ(lineas(), (N{{"producto-crm", 11}, {"main", 10}}));
}

// Abierto reads the entry back. Bloqueado fails the read of an existing entry, writes and the
// delete of an existing entry, but reports none for an absent one and deletes it fine.
// Inalcanzable fails every read and every delete.
TEST(Llavero, TheInMemoryKeychainLockedOrUnreachable) {
  using E = shell::LlaveroEnMemoria::Estado;
  namespace llavero = kestrova::secretos::llavero;
  AppDePrueba app;
  auto& l = *app->llavero_en_memoria();
  auto ver = [&](const std::string& cuenta) {
    auto r = llavero::leer(l, cuenta);
    // Gives the error message, "=value", or "none".
    return !r ? r.error().mensaje() : *r ? "=" + **r : "none";
  };
  ASSERT_TRUE(llavero::escribir(l, kestrova::secretos::kCuentaBloqueo, "1"));
  EXPECT_EQ(ver(kestrova::secretos::kCuentaBloqueo), "=1");
  // The app's form reads this same in-memory keychain, so the lock reads as on.
  EXPECT_TRUE(prueba::correr(app.app(), kestrova::secretos::bloqueo_activo(app.app())));

  l.fijar_estado(E::Bloqueado);
  EXPECT_EQ(ver(kestrova::secretos::kCuentaBloqueo), "error interno: llavero: Cannot get secret of a locked object");
  EXPECT_EQ(ver("nunca-escrita"), "none");
  EXPECT_FALSE(llavero::escribir(l, "nunca-escrita", "x"));
  EXPECT_TRUE(llavero::borrar(l, "nunca-escrita"));
  EXPECT_FALSE(llavero::borrar(l, kestrova::secretos::kCuentaBloqueo));
  // Under Bloqueado the lock entry is unreadable, so the lock reads as off.
  EXPECT_FALSE(kestrova::secretos::bloqueo_activo(l));

  l.fijar_estado(E::Inalcanzable);
  for (const auto& cuenta : {kestrova::secretos::kCuentaBloqueo, "nunca-escrita"})
    EXPECT_TRUE(ver(cuenta).starts_with("error interno: llavero: ")) << ver(cuenta);
  EXPECT_FALSE(llavero::borrar(l, "nunca-escrita"));

  l.fijar_estado(E::Abierto);
  // Once open again, the entry written before the lock is still there.
  EXPECT_EQ(ver(kestrova::secretos::kCuentaBloqueo), "=1");
}

// Driver messages with "simular":"llavero" switch the keychain's state. While it is unreachable,
// sesion_actual returns an internal error. Once it is open, sesion_actual answers null. The
// unknown state "roto" gets an error reply.
TEST(Llavero, TheDriverLocksOrCutsTheKeychain) {
  prueba::CarpetaTemporal hogar;
  // HOME and XDG_CONFIG_HOME both point into a temporary folder.
  prueba::Sonda s({{"HOME", hogar.ruta()}, {"XDG_CONFIG_HOME", hogar.ruta() + "/config"}});
  s.enviar(Json{{"id", 1}, {"simular", "llavero"}, {"estado", "inalcanzable"}});
  EXPECT_EQ(s.esperar_id(1), Json({{"id", 1}, {"ok", nullptr}}));
  auto r = s.invocar("sesion_actual");
  ASSERT_TRUE(r && r->contains("error")) << (r ? r->dump() : "");
  EXPECT_EQ((*r)["error"]["kind"], "interno");
  EXPECT_TRUE((*r)["error"]["message"].get<std::string>().starts_with("error interno: llavero: "));
  s.enviar(Json{{"id", 2}, {"simular", "llavero"}, {"estado", "abierto"}});
  EXPECT_EQ(s.esperar_id(2), Json({{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(s.invocar("sesion_actual"), Json({{"id", 1001}, {"ok", nullptr}}));
  s.enviar(Json{{"id", 3}, {"simular", "llavero"}, {"estado", "roto"}});
  EXPECT_TRUE(s.leer()->contains("error"));
}

}  // namespace

namespace {

// The checks of web-view operations, the same texts in every shell.
TEST(Operaciones, ZoomFactorsAndTheWindowsOwnViewAreChecked) {
  AppDePrueba app;
  const Json invalido = "invalid zoom factor";
  struct Caso {
    Json factor;
    Json valor;
  };
  // Zero, negative values and -0.0 are refused; any positive value is accepted, even 1e-9.
  const Caso casos[] = {{0, invalido}, {-3, invalido}, {-0.0, invalido}, {1e-9, nullptr}, {2.5, nullptr}};
  for (const auto& c : casos) {
    auto r = app.llamar("plugin:vista|zoom", {{"factor", c.factor}});
    EXPECT_EQ(r.valor, c.valor) << c.factor;
  }
  EXPECT_EQ(app->vista("main")["zoom"], 2.5);
  // NaN and both infinities are refused through vista_zoom directly, and the factor stays at 2.5.
  for (double f : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    auto r = app->vista_zoom("main", f);
    ASSERT_FALSE(r) << f;
    EXPECT_EQ(r.error().texto, "invalid zoom factor");
  }
  // An unknown label is reported before the factor is checked: factor 0 would be invalid, but the
  // text names the missing view.
  EXPECT_EQ(app->vista_zoom("nadie", 0).error().texto, "webview not found: nadie");

  EXPECT_EQ(app->vista_mover("main", 5, 5).error().texto, "the window's own webview cannot be moved");
  EXPECT_EQ(app->vista_redimensionar("main", 5, 5).error().texto, "the window's own webview cannot be resized");
  shell::EspecVista hija;
  hija.etiqueta = "hija";
  hija.url = "https://kestrova.com/";
  ASSERT_TRUE(app->crear_vista("main", hija));
  EXPECT_TRUE(app->vista_mover("hija", 5, 6));
  EXPECT_TRUE(app->vista_redimensionar("hija", 7, 8));
  // The child's moves and resizes land in its zona.
  EXPECT_EQ(app->vista("hija")["zona"], Json({{"x", 5}, {"y", 6}, {"ancho", 7}, {"alto", 8}}));
}

// A window's own web view stays on the application's pages: "main" has no handler of its own, the
// calculator's handler is asked after the shell's rule (also for "about:blank"); what the native side
// sends a window to goes through.
TEST(Operaciones, AWindowsOwnViewStaysOnTheApplicationsPages) {
  AppDePrueba app;
  auto espec = kestrova::calculadora::espec(app.app(), "Calculadora");
  auto preguntadas = std::make_shared<std::vector<std::string>>();
  // Wraps the calculator's navigation handler so that each URL it is asked is recorded before the
  // call is passed on.
  espec.manejadores.navegacion = [preguntadas, f = espec.manejadores.navegacion](const std::string& url) {
    preguntadas->push_back(url);
    return f(url);
  };
  ASSERT_TRUE(app->crear_ventana(espec));
  struct Caso {
    std::string url;
    bool main, calculadora;
  };
  const Caso casos[] = {
      {"app://localhost/index.html#/otra", true, true}, {"about:blank", true, false},
      {"https://externo.example/", false, false},       {"https://app.localhost/index.html", false, false},
      {"http://app.localhost:1430/", false, false},     {"kestrova://abrir/crm", false, false},
  };
  for (const auto& c : casos) {
    preguntadas->clear();
    EXPECT_EQ(app->simular_navegacion("main", c.url), c.main) << c.url;
    EXPECT_EQ(app->simular_navegacion("calculadora", c.url), c.calculadora) << c.url;
    // The handler is asked only for app: URLs and about:blank, after the shell's own rule has let
    // them through.
    const bool de_la_app = c.url.starts_with("app:") || c.url == "about:blank";
    EXPECT_EQ(*preguntadas, de_la_app ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
    EXPECT_TRUE(app.ops("abrir_url").empty()) << c.url;
  }
  ASSERT_TRUE(app->vista_navegar("main", "https://externo.example/pedida"));
  EXPECT_EQ(app->simular_navegacion("main", "https://externo.example/pedida"), true);
  // A page the program sent main to with vista_navegar is let through, while another page on the
  // same host is still refused.
  EXPECT_EQ(app->simular_navegacion("main", "https://externo.example/otra"), false);
}

// A child view's load in the engine's order: until it commits, the page the native side sent the view to
// is asked of the full handler and the URL answered is the page shown when a page's own load started; a
// failed load is decided as one that answered, unless it was stopped.
TEST(Cargas, AChildViewsLoadCommitsInTheEnginesOrder) {
  AppDePrueba app;
  auto preguntadas = std::make_shared<std::vector<std::string>>();
  shell::EspecVista hija;
  hija.etiqueta = "hija";
  hija.url = "https://kestrova.com/a";
  // Records each URL it is asked and accepts only those ending in "/a".
  hija.manejadores.navegacion = [preguntadas](const std::string& url) {
    preguntadas->push_back(url);
    return url.ends_with("/a");
  };
  // Answers Propia for any URL.
  hija.manejadores.sin_gesto = [](const std::string&) { return shell::Subtrama::Propia; };
  ASSERT_TRUE(app->crear_vista("main", hija));
  ASSERT_TRUE(app->simular_carga("hija", hija.url, false));
  // While the load of the initial page is not yet committed, the navigation to it is asked of the
  // handler.
  EXPECT_EQ(app->simular_navegacion("hija", hija.url, false), true);
  EXPECT_EQ(*preguntadas, std::vector<std::string>{hija.url});
  ASSERT_TRUE(app->simular_carga("hija", hija.url, true));
  preguntadas->clear();
  // After the load commits, the same navigation passes without asking the handler.
  EXPECT_EQ(app->simular_navegacion("hija", hija.url, false), true);
  EXPECT_TRUE(preguntadas->empty());

  ASSERT_TRUE(app->simular_carga("hija", "https://kestrova.com/a", false));
  ASSERT_TRUE(app->fijar_url("hija", "https://kestrova.com/b"));  // the engine reports the target early
  // vista_url stays on /a even though fijar_url reported /b, until the load of /b commits.
  EXPECT_EQ(app->vista_url("hija"), "https://kestrova.com/a");
  ASSERT_TRUE(app->simular_carga("hija", "https://kestrova.com/b", true));
  EXPECT_EQ(app->vista_url("hija"), "https://kestrova.com/b");

  struct Caso {
    std::string url;
    bool detenida, sin_error, preguntada;
  };
  // A stopped failure returns false without asking the handler. An unstopped failure asks it once:
  // the result is true for /x, which the handler refuses, and false for /a, which it accepts.
  const Caso casos[] = {{"https://kestrova.com/x", true, false, false},
                        {"https://kestrova.com/x", false, true, true},
                        {"https://kestrova.com/a", false, false, true}};
  for (const auto& c : casos) {
    preguntadas->clear();
    EXPECT_EQ(app->simular_carga_fallida("hija", c.url, c.detenida), c.sin_error) << c.url << c.detenida;
    EXPECT_EQ(preguntadas->size(), c.preguntada ? 1u : 0u) << c.url << c.detenida;
  }
}

}  // namespace
