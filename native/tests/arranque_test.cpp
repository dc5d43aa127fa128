/*
 * Tests the program's start-up against the headless shell. The builder returned by ensamblar must
 * register its services and managed states in a fixed order, and misusing the state registry must
 * end the process. Deep-link payloads are delivered with simular_enlace, and enlaces_validos
 * filters each one, which shows the payloads that yield a URL list and those that yield nothing.
 * The window tests empty the shell's operation log with limpiar_registro, act, and then read the
 * log through ops_de to see what a second launch or a close request did to "main" and the
 * calculator.
 */
#include "acceso/enganches.hpp"
#include "acceso/enlaces.hpp"
#include "acceso/reentrada.hpp"
#include "acceso/sesion.hpp"
#include "apoyo.hpp"
#include "productos/descargas.hpp"
#include "productos/productos.hpp"

#include <gtest/gtest.h>

using prueba::AppDePrueba;
using shell::Json;

namespace {

// Both lists are compared as ordered vectors, so moving a registration inside ensamblar fails this
// test even when the same set is still registered.
TEST(Arranque, RegistersServicesAndStatesInOrder) {
  shell::Constructor c = kestrova::ensamblar();
  using shell::Servicio;
  EXPECT_EQ(c.servicios(), (std::vector<Servicio>{Servicio::InstanciaUnica, Servicio::Actualizador, Servicio::Proceso,
                                                  Servicio::Abridor, Servicio::InfoSo, Servicio::Enlaces}));
  // States are identified by typeid(...).name(), and each of the seven types appears once.
  EXPECT_EQ(c.estados_registrados(),
            (std::vector<std::string>{typeid(kestrova::Sesion).name(), typeid(kestrova::Productos).name(),
                                      typeid(kestrova::Pendiente).name(), typeid(kestrova::AvisoDeSesion).name(),
                                      typeid(kestrova::HashPendiente).name(), typeid(kestrova::Descargas).name(),
                                      typeid(kestrova::Enganches).name()}));
}

TEST(ArranqueDeathTest, StateMistakesEndTheProcess) {
  // The "threadsafe" style runs each death statement in a freshly started copy of the test binary
  // rather than in a fork of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto dos_veces = [] {
    shell::Constructor c;
    // Both values have the same type, int, so the second gestionar call must end the process with
    // the quoted message.
    c.gestionar(std::make_shared<int>(1)).gestionar(std::make_shared<int>(2));
  };
  EXPECT_DEATH(dos_veces(), "managed state registered twice");
  auto sin_estados = [] {
    // An empty Constructor registers no states, so the first request for Sesion must abort the
    // process.
    AppDePrueba app(shell::Constructor{}, kestrova::config::contexto());
    (void)app->estado<kestrova::Sesion>();
  };
  EXPECT_DEATH(sin_estados(), "managed state not registered");
}

// What the program takes from each delivery of the deep-link service (the headless shell reads the payload).
TEST(Arranque, DeepLinkPayloads) {
  using V = std::vector<std::string>;
  struct Caso {
    std::string carga;
    std::optional<V> urls;
  };
  // Trailing white space after the array is accepted. Trailing text, a second array, a bare string
  // or an object refuse the payload. One non-string element, relative path or non-URL string
  // refuses the whole list, not only that entry.
  const Caso casos[] = {
      {R"(["kestrova://abrir/crm","http://127.0.0.1:5/callback?code=1"])",
       V{"kestrova://abrir/crm", "http://127.0.0.1:5/callback?code=1"}},
      {R"([])", V{}},
      {"[\"kestrova://abrir/crm\"]  \n\t", V{"kestrova://abrir/crm"}},
      {R"(["kestrova://abrir/crm","no es una url"])", std::nullopt},
      {R"(["kestrova://abrir/crm", 3])", std::nullopt},
      {R"(["/relativa"])", std::nullopt},
      {R"(["kestrova://abrir/crm"] x)", std::nullopt},
      {R"(["kestrova://abrir/crm"][])", std::nullopt},
      {R"("kestrova://abrir/crm")", std::nullopt},
      {R"({"url":"kestrova://abrir/crm"})", std::nullopt},
      {"", std::nullopt},
  };
  std::vector<std::optional<V>> recibidas;
  shell::Constructor constructor;
  constructor.enlaces([&](shell::App&, V urls) { recibidas.push_back(kestrova::enlaces_validos(std::move(urls))); });
  AppDePrueba app(std::move(constructor), kestrova::config::contexto());
  for (const auto& c : casos) {
    recibidas.clear();
    app->simular_enlace(c.carga);
    // When no delivery arrives and when enlaces_validos returns nullopt, both compare equal to
    // nullopt, so the nullopt cases do not say which of the two refused the payload.
    EXPECT_EQ(recibidas.empty() ? std::optional<V>() : recibidas.front(), c.urls) << c.carga;
    EXPECT_LE(recibidas.size(), 1u);
  }
}

shell::EspecVentana calculadora() {
  shell::EspecVentana e;
  e.etiqueta = "calculadora";
  e.pagina = "index.html?utilidad=calculadora";
  e.propia = true;
  return e;
}

// Each log entry with an "op" becomes "op etiqueta", for example "ventana_mostrar main". Entries
// without "op", such as events, are skipped.
std::vector<std::string> ops_de(AppDePrueba& app) {
  std::vector<std::string> r;
  for (const auto& j : app->registro())
    if (j.contains("op")) r.push_back(j["op"].get<std::string>() + " " + j.value("etiqueta", ""));
  return r;
}

TEST(Arranque, SecondLaunchRaisesMain) {
  AppDePrueba app;
  ASSERT_TRUE(app->crear_ventana(calculadora()));
  app->fallar("ventana_desminimizar", "not minimised");  // each step runs whatever the previous gave
  app->limpiar_registro();
  app->simular_segunda_instancia({"kestrova", "kestrova://abrir/crm"}, "/tmp");
  // The second launch is handled asynchronously, so the test waits until three operations have
  // been logged before comparing them.
  ASSERT_TRUE(app->esperar([&] { return ops_de(app).size() >= 3; }));
  EXPECT_EQ(ops_de(app),
            (std::vector<std::string>{"ventana_desminimizar main", "ventana_mostrar main", "ventana_enfocar main"}));
  // The deep link in the second launch's arguments does not emit "abrir-producto" here; only
  // "main" is raised.
  EXPECT_TRUE(app.eventos("abrir-producto").empty());
}

TEST(Arranque, ClosingMainDestroysTheCalculatorAndEnds) {
  for (bool con_calculadora : {true, false}) {
    AppDePrueba app;
    if (con_calculadora) {
      ASSERT_TRUE(app->crear_ventana(calculadora()));
      // The hidden calculator is still destroyed, and it goes before "main".
      ASSERT_TRUE(app->ventana_ocultar("calculadora"));
    }
    app->limpiar_registro();
    EXPECT_TRUE(app->simular_cierre("main"));
    auto ops = ops_de(app);
    if (con_calculadora) {
      EXPECT_EQ(ops, (std::vector<std::string>{"ventana_destruir calculadora", "ventana_destruir main"}));
    } else {
      EXPECT_EQ(ops, (std::vector<std::string>{"ventana_destruir main"}));
    }
    EXPECT_TRUE(app->terminada());
    // The application ends with exit status 0 whether or not the calculator existed.
    EXPECT_EQ(app->estado_de_salida(), 0);
  }
}

TEST(Arranque, ClosingTheCalculatorAloneKeepsRunning) {
  AppDePrueba app;
  ASSERT_TRUE(app->crear_ventana(calculadora()));
  // The window is created straight through the shell, not by mostrar_calculadora, and here the
  // close goes through (true). The application still keeps running while "main" exists.
  EXPECT_TRUE(app->simular_cierre("calculadora"));
  EXPECT_FALSE(app->terminada());
  EXPECT_TRUE(app->existe_ventana("main"));
}

}  // namespace
