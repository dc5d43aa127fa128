/*
 * Tests the command dispatcher: a table of rows built with sincrono and asincrono is wrapped in a
 * shell handler and called through a test app. Each row names its command and lists its arguments
 * as Arg (required) or Opc (optional). The dispatcher decodes the call's JSON into the body's
 * parameters in that order, or answers a text error that names the bad key. The tests also cover
 * exact name matching, refusing calls from pages that are not the application's own (judged once
 * per loaded document), how body errors reach the page, and async rows that run at once on the
 * app's clock.
 */
#include "apoyo.hpp"

#include <gtest/gtest.h>

#include <atomic>

using kestrova::Arg;
using kestrova::fallo;
using kestrova::Fila;
using kestrova::Llamador;
using kestrova::Opc;
using kestrova::Resultado;
using prueba::AppDePrueba;
using shell::Json;

namespace {

// A table of rows that exercise every decoding path, an error body and an async body that waits.
std::vector<Fila> tabla_de_prueba() {
  std::vector<Fila> t;
  // One row for each kind of decoding: a required string, an optional unsigned integer, a required
  // bool and an optional double.
  t.push_back(kestrova::sincrono(
      "eco",
      [](Llamador&, std::string texto, std::optional<uint64_t> n, bool b, std::optional<double> x) -> Resultado<Json> {
        return Json{
            {"texto", texto}, {"n", n ? Json(*n) : Json(nullptr)}, {"b", b}, {"x", x ? Json(*x) : Json(nullptr)}};
      },
      Arg<std::string>{"texto"}, Opc<uint64_t>{"n"}, Arg<bool>{"b"}, Opc<double>{"x"}));
  t.push_back(kestrova::sincrono(
      "falla", [](Llamador&) -> Resultado<Json> { return fallo(kestrova::AppError::unauthorized()); }));
  t.push_back(kestrova::sincrono(
      "texto_plano", [](Llamador&) -> std::expected<Json, std::string> { return std::unexpected("sin fondo"); }));
  t.push_back(kestrova::asincrono(
      "espera",
      [](Llamador quien, uint64_t ms) -> asio::awaitable<Resultado<Json>> {
        co_await quien.app.dormir(std::chrono::milliseconds(ms));
        co_return Json(ms);
      },
      Arg<uint64_t>{"ms"}));
  return t;
}

shell::Constructor constructor_de_prueba() {
  // The shared table is captured by the handler lambda, so it lives as long as any copy of that
  // handler.
  auto tabla = std::make_shared<std::vector<Fila>>(tabla_de_prueba());
  shell::Constructor c;
  c.manejador([tabla](shell::App& app, shell::Llamada& ll) { return kestrova::despachar(*tabla, app, ll); });
  return c;
}

struct Despachador : ::testing::Test {
  AppDePrueba app{constructor_de_prueba(), kestrova::config::contexto()};
};

// Absent and null optionals both decode to null, unknown keys are ignored, and the largest u64
// passes. The integer 2 given for x prints as 2.0 because it is decoded as a double.
TEST_F(Despachador, DecodesArgumentsByRow) {
  struct Caso {
    Json args;
    bool ok;
    std::string esperado;  // the answer's dump, or the start of the bridge's text
  };
  const std::string p = "invalid args `";
  const Caso casos[] = {
      {{{"texto", "hola"}, {"b", true}}, true, R"({"texto":"hola","n":null,"b":true,"x":null})"},
      {{{"texto", "hola"}, {"b", false}, {"n", nullptr}, {"x", nullptr}, {"otro", 1}},
       true,
       R"({"texto":"hola","n":null,"b":false,"x":null})"},
      {{{"texto", "a"}, {"b", true}, {"n", 18446744073709551615ull}, {"x", 2}},
       true,
       R"({"texto":"a","n":18446744073709551615,"b":true,"x":2.0})"},
      {{{"b", true}}, false, "invalid args `texto` for command `eco`: command eco missing required key texto"},
      {{{"texto", "a"}}, false, "invalid args `b` for command `eco`: command eco missing required key b"},
      {{{"texto", 5}, {"b", true}}, false, "invalid args `texto` for command `eco`: invalid type: integer `5`"},
      {{{"texto", nullptr}, {"b", true}}, false, "invalid args `texto` for command `eco`: invalid type: null"},
      {{{"texto", "a"}, {"b", true}, {"n", -1}},
       false,
       "invalid args `n` for command `eco`: invalid value: integer `-1`"},
      {{{"texto", "a"}, {"b", true}, {"n", 1.5}}, false, "invalid args `n` for command `eco`: invalid type: floating"},
      {{{"texto", "a"}, {"b", true}, {"n", "7"}},
       false,
       "invalid args `n` for command `eco`: invalid type: string \"7\""},
      {{{"texto", "a"}, {"b", "true"}}, false, "invalid args `b` for command `eco`: invalid type: string"},
      {{{"texto", "a"}, {"b", true}, {"x", "1"}}, false, "invalid args `x` for command `eco`: invalid type: string"},
  };
  for (const auto& c : casos) {
    auto r = app.llamar("eco", c.args);
    EXPECT_EQ(r.ok, c.ok) << c.args.dump();
    if (c.ok) {
      EXPECT_EQ(r.valor.dump(), c.esperado) << c.args.dump();
    } else {
      ASSERT_TRUE(r.valor.is_string()) << r.valor.dump();
      // rfind at position 0 tests for a prefix, so only the start of each error text is fixed
      // here.
      EXPECT_EQ(r.valor.get<std::string>().rfind(c.esperado, 0), 0u) << r.valor.dump();
    }
  }
}

TEST_F(Despachador, NamesMatchExactly) {
  // Any change of case, a surrounding space, a shorter name or a longer one all answer "not
  // found".
  for (std::string nombre : {"Eco", "eco ", " eco", "ec", "ecoo", "ECO"}) {
    auto r = app.llamar(nombre, {{"texto", "a"}, {"b", true}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.valor, Json("Command " + nombre + " not found"));
  }
}

TEST_F(Despachador, RefusesPagesThatAreNotTheApplications) {
  struct Caso {
    std::string ventana, pagina;
  };
  const Caso casos[] = {{"main", "https://crm.kestrova.com/"},
                        {"main", "http://localhost:3727/"},
                        {"main", "https://app.localhost.evil/"},
                        {"main", "file:///index.html"}};
  for (const auto& c : casos) {
    auto r = app.llamar("eco", {{"texto", "a"}, {"b", true}}, c.ventana, c.pagina);
    EXPECT_EQ(r.valor, Json("Command eco not allowed by ACL")) << c.pagina;
  }
  // Not even the name is looked at first.
  EXPECT_EQ(app.llamar("no_existe", {}, "main", "https://x.example/").valor,
            Json("Command no_existe not allowed by ACL"));
  // A query string on the application's own page does not stop it from being accepted.
  EXPECT_TRUE(app.llamar("eco", {{"texto", "a"}, {"b", true}}, "main", "app://localhost/index.html?utilidad=x").ok);
}

TEST(Puente, JudgesTheCallingPagesOriginOncePerPage) {
  auto juicios = std::make_shared<std::atomic<int>>(0);
  shell::Contexto ctx = kestrova::config::contexto();
  // The rule is wrapped to count how many times it is consulted.
  ctx.origen_propio = [juicios, regla = ctx.origen_propio](std::string_view url) {
    ++*juicios;
    return regla(url);
  };
  AppDePrueba app{constructor_de_prueba(), std::move(ctx)};
  const Json args = {{"texto", "a"}, {"b", true}};
  const std::string propia = "app://localhost/index.html", ajena = "https://crm.kestrova.com/";
  struct Paso {
    std::string pagina;
    bool ok;
    int juicios;  // judgements so far
  };
  // Three calls from the application's page make one judgement; the foreign page adds one and its
  // repeat adds none; going back to the application's page is judged again, for three.
  const Paso pasos[] = {{propia, true, 1}, {propia, true, 1}, {propia, true, 1},
                        {ajena, false, 2}, {ajena, false, 2}, {propia, true, 3}};
  for (const auto& p : pasos) {
    EXPECT_EQ(app.llamar("eco", args, "main", p.pagina).ok, p.ok) << p.pagina;
    EXPECT_EQ(juicios->load(), p.juicios) << p.pagina;
  }
  // A new document in the view is judged afresh, even at the same address.
  ASSERT_TRUE(app->simular_carga("main", propia, false));
  EXPECT_TRUE(app.llamar("eco", args, "main", propia).ok);
  EXPECT_EQ(juicios->load(), 4);
}

TEST_F(Despachador, BodyErrorsReachThePage) {
  auto r = app.llamar("falla");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor.dump(), R"({"kind":"unauthorized","message":"hace falta volver a entrar"})");
  // A row with no arguments ignores any keys it is given.
  r = app.llamar("texto_plano", {{"ignorado", true}});
  EXPECT_EQ(r.valor, Json("sin fondo"));
}

TEST_F(Despachador, AsyncCallsRunConcurrentlyAndMayAnswerOutOfOrder) {
  auto lenta = app.empezar("espera", {{"ms", 500}});
  auto rapida = app.empezar("espera", {{"ms", 10}});
  // Both calls must have set their timers before the clock moves, or advancing it could miss one.
  ASSERT_TRUE(app->esperar([&] { return app->temporizadores() == 2; }));
  // After 10 ms only the short wait has ended; the long one is still pending, so answers can come
  // out of order.
  app->avanzar(std::chrono::milliseconds(10));
  EXPECT_EQ(app.esperar(rapida).valor, Json(10));
  EXPECT_FALSE(lenta->has_value());
  app->avanzar(std::chrono::milliseconds(490));
  EXPECT_EQ(app.esperar(lenta).valor, Json(500));
  // Argument errors of an async row are answered from its task.
  EXPECT_EQ(
      app.llamar("espera", {{"ms", -3}}).valor.get<std::string>().rfind("invalid args `ms` for command `espera`", 0),
      0u);
}

}  // namespace
