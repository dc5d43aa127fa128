/*
 * Tests the mostrar_calculadora command and the backdrop commands through AppDePrueba.llamar.
 * After each call it reads the shell's operation log with ops to see which window operations the
 * call caused. It covers the calculator's window spec, hiding on close and raising on the next
 * call, the navigation policy of its web view, shell failures that become "interno" errors, and
 * the backdrop material chosen for the calling window.
 */
#include "nucleo/calculadora.hpp"
#include "apoyo.hpp"

#include <gtest/gtest.h>

using prueba::AppDePrueba;
using shell::Json;

namespace {

TEST(Calculadora, CreatedOnceThenRaisedHiddenOnClose) {
  AppDePrueba app;
  // Success answers null.
  EXPECT_EQ(app.llamar("mostrar_calculadora", {{"titulo", "Calculadora"}}).valor, Json(nullptr));
  auto creadas = app.ops("crear_ventana");
  ASSERT_EQ(creadas.size(), 2u);  // "main" at start, then the calculator
  Json c = creadas[1];
  EXPECT_EQ(c["etiqueta"], "calculadora");
  EXPECT_EQ(c["pagina"], "index.html?utilidad=calculadora");
  EXPECT_EQ(c["titulo"], "Calculadora");
  EXPECT_EQ(c["ancho"], 380.0);
  EXPECT_EQ(c["alto"], 540.0);
  EXPECT_EQ(c["ancho_minimo"], 340.0);
  EXPECT_EQ(c["alto_minimo"], 480.0);
  EXPECT_EQ(c["centrada"], true);
  EXPECT_EQ(c["visible"], true);

  // A close request hides it; the next call raises it without creating it again or changing its title.
  EXPECT_FALSE(app->simular_cierre("calculadora"));
  EXPECT_TRUE(app->existe_ventana("calculadora"));
  EXPECT_EQ(app.ops("ventana_ocultar").size(), 1u);
  // A different title on the second call does not matter, because the window is only raised and
  // crear_ventana stays at two entries.
  EXPECT_EQ(app.llamar("mostrar_calculadora", {{"titulo", "Otro título"}}).valor, Json(nullptr));
  EXPECT_EQ(app.ops("crear_ventana").size(), 2u);
  std::vector<std::string> tras;
  // Only the calculator was ever un-minimised, so raising it does not touch "main".
  for (const auto& o : app.ops("ventana_desminimizar")) tras.push_back(o["etiqueta"]);
  EXPECT_EQ(tras, std::vector<std::string>{"calculadora"});
  EXPECT_EQ(app.ops("ventana_mostrar").back()["etiqueta"], "calculadora");
  EXPECT_EQ(app.ops("ventana_enfocar").back()["etiqueta"], "calculadora");

  // Closing "main" destroys it; the next call creates it afresh.
  EXPECT_TRUE(app->simular_cierre("main"));
}

TEST(Calculadora, StaysOnTheApplicationsPagesAndDeniesNewWindows) {
  AppDePrueba app;
  ASSERT_TRUE(app.llamar("mostrar_calculadora", {{"titulo", "Calculadora"}}).ok);
  const std::pair<const char*, bool> casos[] = {
      {"app://localhost/index.html?utilidad=calculadora", true},
      {"app://localhost/otra", true},
      {"https://ejemplo.com/", false},
      {"https://crm.kestrova.com/", false},
      {"http://app.localhost/index.html", false},
      {"about:blank", false},
      {"mailto:ana@ejemplo.es", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& [url, sigue] : casos) EXPECT_EQ(app->simular_navegacion("calculadora", url), sigue) << url;
  // A new-window request answers true, yet no third window appears and nothing is handed to the
  // browser.
  EXPECT_TRUE(app->simular_nueva_ventana("calculadora", "https://ejemplo.com/"));
  EXPECT_EQ(app->ventanas().size(), 2u);
  EXPECT_TRUE(app.ops("abrir_url").empty());
}

TEST(Calculadora, FailuresOfTheShellAreInternalErrors) {
  AppDePrueba app;
  // fallar makes the named shell operation fail with that message, and the command wraps it as
  // "error interno: " plus the message.
  app->fallar("crear_ventana", "no hay pantalla");
  EXPECT_EQ(app.llamar("mostrar_calculadora", {{"titulo", "C"}}).valor,
            Json({{"kind", "interno"}, {"message", "error interno: no hay pantalla"}}));
  // An empty message clears the failure, because the next creation succeeds.
  app->fallar("crear_ventana", "");
  ASSERT_TRUE(app.llamar("mostrar_calculadora", {{"titulo", "C"}}).ok);
  // On the raising path a refused step stops the ones after it.
  app->fallar("ventana_mostrar", "oculta para siempre");
  const auto antes = app.ops("ventana_enfocar").size();
  EXPECT_EQ(app.llamar("mostrar_calculadora", {{"titulo", "C"}}).valor,
            Json({{"kind", "interno"}, {"message", "error interno: oculta para siempre"}}));
  EXPECT_EQ(app.ops("ventana_enfocar").size(), antes);
  // A missing titulo is reported as a plain string naming the key and the command, not as a
  // kind/message object.
  EXPECT_EQ(
      app.llamar("mostrar_calculadora", Json::object()).valor,
      Json("invalid args `titulo` for command `mostrar_calculadora`: command mostrar_calculadora missing required "
           "key titulo"));
}

TEST(Fondo, MaterialsPerCallingWindowAndPlainTextFailures) {
  AppDePrueba app;
  ASSERT_TRUE(app.llamar("mostrar_calculadora", {{"titulo", "C"}}).ok);
  for (const char* ventana : {"main", "calculadora"})
    EXPECT_EQ(app.llamar("window_backdrop_kind", Json::object(), ventana).valor, Json("vibrancy"));

  struct Caso {
    Json args;
    const char* ventana;
    Json material;
  };
  // Dark gives hudWindow and light gives underWindowBackground. Disabled logs a null material.
  // Each operation carries the label of the calling window.
  const Caso casos[] = {
      {{{"enabled", true}, {"dark", true}}, "calculadora", "hudWindow"},
      {{{"enabled", true}, {"dark", false}}, "main", "underWindowBackground"},
      {{{"enabled", false}, {"dark", true}}, "main", nullptr},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(app.llamar("window_set_backdrop", c.args, c.ventana).valor, Json(nullptr));
    auto op = app.ops("ventana_fondo").back();
    EXPECT_EQ(op["etiqueta"], c.ventana);
    EXPECT_EQ(op["material"], c.material);
  }
  // Unlike mostrar_calculadora, a backdrop failure answers the shell's message as a bare string,
  // without the "interno" wrapper.
  app->fallar("ventana_fondo", "no backdrop here");
  auto r = app.llamar("window_set_backdrop", {{"enabled", true}, {"dark", true}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, Json("no backdrop here"));
  // A non-boolean enabled is refused.
  EXPECT_FALSE(app.llamar("window_set_backdrop", {{"enabled", "sí"}, {"dark", true}}).ok);
}

}  // namespace
