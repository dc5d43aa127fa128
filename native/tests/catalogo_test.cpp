// The public catalogue and solutions: cleaning and validation as tables, and the never-failing download
// with its cache against the HTTPS test panel on the headless shell's clock.
#include "productos/catalogo.hpp"
#include "apoyo.hpp"
#include "panel_de_prueba.hpp"
#include "productos/soluciones.hpp"

#include <gtest/gtest.h>

using kestrova::catalogo::ProductoPublico;
using kestrova::soluciones::Solucion;
using prueba::AppDePrueba;
using prueba::Guion;
using shell::Json;
namespace catalogo = kestrova::catalogo;
namespace soluciones = kestrova::soluciones;

namespace {

// Wraps the entries under "productos", the body shape that validar reads and that the panel
// serves.
std::string catalogo_de(const Json& productos) { return Json{{"productos", productos}}.dump(); }

// The default name "Nombre" makes entrada("a") match kA.
Json entrada(const std::string& clave, const std::string& nombre = "Nombre") {
  return {{"clave", clave}, {"nombre", nombre}};
}

TEST(TextoLimpio, TrimsAndRefuses) {
  struct Caso {
    std::string texto;
    std::size_t maximo;
    std::optional<std::string> esperado;
  };
  // Trimming removes white space at both ends and keeps runs inside. An empty result or any
  // control character inside (tab, DEL, U+009F) refuses the text. maximo counts characters, not
  // bytes: "Día" is four bytes but three characters and passes, while "Días" has four characters
  // and fails.
  const Caso casos[] = {
      {"  Hola   mundo \t\n", 60, "Hola   mundo"},
      {"\u3000Día\u00A0", 3, "Día"},  // Unicode white space at the ends; accents count once
      {"Días", 3, std::nullopt},
      {"", 60, std::nullopt},
      {" \t ", 60, std::nullopt},
      {"a\tb", 60, std::nullopt},
      {"a\u007Fb", 60, std::nullopt},
      {"a\u009Fb", 60, std::nullopt},
      {"a\u00A1b", 60, "a\u00A1b"},
      {std::string(60, 'x'), 60, std::string(60, 'x')},
      {std::string(61, 'x'), 60, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(catalogo::texto_limpio(c.texto, c.maximo), c.esperado) << c.texto;
}

TEST(ValidarCatalogo, EntryRulesAndLimits) {
  Json sesenta = Json::array();
  // Sixty valid entries give back the first fifty in order, so entries past the cap are dropped
  // and do not refuse the list.
  for (int i = 0; i < 60; ++i) sesenta.push_back(entrada("p" + std::to_string(i)));
  auto r = catalogo::validar(catalogo_de(sesenta));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 50u);
  EXPECT_EQ(r->back().clave, "p49");

  // Fifty bad keys followed by one good key give nullopt: only the first fifty entries are
  // examined, and when none of them is valid the whole catalogue is refused.
  Json tarde = Json::array();
  for (int i = 0; i < 50; ++i) tarde.push_back(entrada("MAL"));
  tarde.push_back(entrada("bien"));
  EXPECT_EQ(catalogo::validar(catalogo_de(tarde)), std::nullopt);

  // Keys with capitals, spaces or over 40 characters are dropped. A repeated key keeps its first
  // entry. Names are trimmed and limited to 60 characters. A bad resumen (too long, with a control
  // character, or not a string) is dropped while its entry stays. A non-string key, a missing key
  // and a non-object are dropped.
  Json mezcla = Json::array({
      entrada("CRM"),
      entrada("con espacio"),
      entrada(std::string(41, 'a')),
      entrada(std::string(40, 'a'), " Largo "),
      entrada("crm-2_b", "Primero"),
      entrada("crm-2_b", "Segundo"),
      entrada("nombre-largo", std::string(61, 'n')),
      {{"clave", "resumen-largo"}, {"nombre", "R"}, {"resumen", std::string(401, 'r')}},
      {{"clave", "resumen-control"}, {"nombre", "R"}, {"resumen", "a\u0001b"}},
      {{"clave", "resumen-numero"}, {"nombre", "R"}, {"resumen", 5}},
      {{"clave", "con-resumen"}, {"nombre", "R"}, {"resumen", "  Todo en orden.  "}},
      {{"clave", 5}, {"nombre", "R"}},
      {{"nombre", "Sin clave"}},
      "no es un objeto",
  });
  const std::vector<ProductoPublico> esperado = {
      {std::string(40, 'a'), "Largo", std::nullopt}, {"crm-2_b", "Primero", std::nullopt},
      {"resumen-largo", "R", std::nullopt},          {"resumen-control", "R", std::nullopt},
      {"resumen-numero", "R", std::nullopt},         {"con-resumen", "R", "Todo en orden."},
  };
  EXPECT_EQ(catalogo::validar(catalogo_de(mezcla)), esperado);

  // Bodies refused as a whole.
  std::string relleno = catalogo_de(Json::array({entrada("a")}));
  // Spaces are inserted before the final brace so the JSON stays valid and only the size decides:
  // the body ends one byte past kLimiteDeCuerpo.
  relleno.insert(relleno.size() - 1, std::string(catalogo::kLimiteDeCuerpo + 1 - relleno.size(), ' '));
  ASSERT_EQ(relleno.size(), catalogo::kLimiteDeCuerpo + 1);
  EXPECT_EQ(catalogo::validar(relleno), std::nullopt);
  // Removing one space leaves exactly kLimiteDeCuerpo bytes, which is accepted, so the limit is
  // inclusive.
  relleno.erase(relleno.size() - 2, 1);
  EXPECT_TRUE(catalogo::validar(relleno));
  // Also refused: an empty body, a top-level array, a non-array "productos", an empty list,
  // trailing text after the object, and a key repeated inside one entry.
  for (const std::string& cuerpo :
       std::vector<std::string>{"", "[]", R"({"productos": {}})", R"({"productos": []})", "[{\"clave\": \"a\"}]",
                                R"({"productos": [{"clave": "a", "nombre": "A"}]} x)",
                                R"({"productos": [{"clave": "a", "nombre": "A", "nombre": "B"}]})"})
    EXPECT_EQ(catalogo::validar(cuerpo), std::nullopt) << cuerpo;
}

TEST(ValidarSoluciones, EntryRulesAndLimits) {
  // A hyphen in the id, a repeated id, a name over 80 characters and a control character in the
  // name each drop their entry. Names are trimmed as in the catalogue.
  Json lista = Json::array({
      {{"id", "tienda_online"}, {"nombre", "  Tienda online "}},
      {{"id", "con-guion"}, {"nombre", "Guion"}},
      {{"id", "tienda_online"}, {"nombre", "Otra vez"}},
      {{"id", "larga"}, {"nombre", std::string(81, 'n')}},
      {{"id", "justa"}, {"nombre", std::string(80, 'n')}},
      {{"id", "control"}, {"nombre", "a\nb"}},
  });
  EXPECT_EQ(soluciones::validar(lista.dump()),
            (std::vector<Solucion>{{"tienda_online", "Tienda online"}, {"justa", std::string(80, 'n')}}));

  Json muchas = Json::array();
  for (int i = 0; i < 201; ++i) muchas.push_back({{"id", "s" + std::to_string(i)}, {"nombre", "S"}});
  // 201 solutions are cut to the first 200 rather than refused.
  EXPECT_EQ(soluciones::validar(muchas.dump())->size(), 200u);
  // Solutions must be a top-level array with lowercase ids. A body over kLimiteDeCuerpo is refused
  // even though its content is valid JSON.
  for (const std::string& cuerpo :
       std::vector<std::string>{R"({"productos": [{"id": "a", "nombre": "A"}]})", R"([{"id": "A", "nombre": "A"}])",
                                std::string(soluciones::kLimiteDeCuerpo + 1, ' ') + "[]"})
    EXPECT_EQ(soluciones::validar(cuerpo), std::nullopt) << cuerpo.substr(0, 60);
}

// One public list with its own cache and fetch lock, as the commands keep them.
struct ListaPublica : ::testing::Test {
  prueba::PanelDePrueba panel;
  AppDePrueba app;
  // guardada holds the last accepted list and stays empty until a fetch succeeds.
  catalogo::Cache<ProductoPublico> cache;
  // Held during a fetch, so a second caller waits for it and then finds the list already in the
  // cache.
  base::MutexAsincrono descargando;
  const std::string ruta = "/api/publico/catalogo";

  // Each call builds a new awaitable over the same cache and lock. validar is wrapped in
  // std::function to match the parameter of lista_publica.
  asio::awaitable<std::vector<ProductoPublico>> pedir() {
    std::function<std::optional<std::vector<ProductoPublico>>(std::string_view)> validar = catalogo::validar;
    return catalogo::lista_publica(app.app(), descargando, cache, panel.url() + ruta, catalogo::kLimiteDeCuerpo,
                                   std::move(validar));
  }
  // The wait here is in real time (20 s), apart from the shell clock that the cache's freshness
  // reads.
  std::vector<ProductoPublico> obtener() { return prueba::correr(app.app(), pedir()); }
  void servir(Guion g) { panel.responder("GET", ruta, std::move(g)); }
  // A 200 answer with one entry under the given content type.
  static Guion bueno(const std::string& clave, std::string tipo = "application/json") {
    return Guion::texto(catalogo_de(Json::array({entrada(clave)})), 200, std::move(tipo));
  }
};

const std::vector<ProductoPublico> kA = {{"a", "Nombre", std::nullopt}};

TEST_F(ListaPublica, AnswersThatCountAsAFailure) {
  struct Caso {
    const char* nombre;
    Guion guion;
    bool aceptada;
  };
  Guion sin_tipo = bueno("a");
  sin_tipo.cabeceras.clear();
  Guion largo = bueno("a");
  largo.cuerpo += std::string(catalogo::kLimiteDeCuerpo, ' ');
  Guion cortado = bueno("a");
  // The connection is dropped part-way through the answer.
  cortado.cortar_tras = 3;
  Guion lento = bueno("a");
  // Six seconds is past the 5-second limit that the "slower than 5 s" case checks.
  lento.espera = std::chrono::milliseconds(6'000);
  // A content type is accepted only for application/json or application/problem+json, in lower
  // case, with parameters after ";" (a tab may follow it) that are all ASCII. Only status 200 is
  // accepted. Every failure answers an empty list instead of throwing, and it leaves the cache
  // empty.
  std::vector<Caso> casos = {
      {"json", bueno("a"), true},
      {"json with a charset", bueno("a", "application/json; charset=utf-8"), true},
      {"problem report", bueno("a", "application/problem+json"), true},
      {"with a tab", bueno("a", "application/json;\tcharset=utf-8"), true},
      {"capitals", bueno("a", "APPLICATION/JSON"), false},
      {"html", bueno("a", "text/html; charset=utf-8"), false},
      {"no content type", sin_tipo, false},
      {"a byte past ASCII", bueno("a", "application/json; x=\xC3\xB1"), false},
      {"201", Guion::texto(catalogo_de(Json::array({entrada("a")})), 201, "application/json"), false},
      {"500", Guion::texto(catalogo_de(Json::array({entrada("a")})), 500, "application/json"), false},
      {"body over the limit", largo, false},
      {"connection dropped", cortado, false},
      {"no valid entry", Guion::texto(catalogo_de(Json::array({entrada("A")})), 200, "application/json"), false},
      {"slower than 5 s", lento, false},
  };
  for (auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Clearing the cache makes each case fetch again instead of answering a stored list.
    cache.guardada.reset();
    servir(c.guion);
    EXPECT_EQ(obtener(), c.aceptada ? kA : std::vector<ProductoPublico>{});
    EXPECT_EQ(cache.guardada.has_value(), c.aceptada);
  }
}

TEST_F(ListaPublica, FreshFor600SecondsThenStaleWhileTheSourceFails) {
  servir(bueno("a"));
  EXPECT_EQ(obtener(), kA);
  servir(bueno("b"));
  // avanzar moves only the shell's clock. At 599999 ms the list is still fresh, so the "b" answer
  // is never requested.
  app->avanzar(std::chrono::milliseconds(599'999));
  EXPECT_EQ(obtener(), kA);
  EXPECT_EQ(panel.peticiones(ruta).size(), 1u);

  // At exactly 600000 ms the list is stale, and the next call fetches the new one.
  app->avanzar(std::chrono::milliseconds(1));
  const std::vector<ProductoPublico> kB = {{"b", "Nombre", std::nullopt}};
  EXPECT_EQ(obtener(), kB);
  EXPECT_EQ(panel.peticiones(ruta).size(), 2u);

  // Once stale, every call asks again and keeps answering the stored list while the source fails.
  servir(Guion::texto("caído", 503));
  // After the list goes stale, each of the two calls sends a request, which is why the count goes
  // from 2 to 4 while kB keeps being answered.
  app->avanzar(std::chrono::hours(5));
  EXPECT_EQ(obtener(), kB);
  EXPECT_EQ(obtener(), kB);
  EXPECT_EQ(panel.peticiones(ruta).size(), 4u);
}

TEST_F(ListaPublica, ConcurrentCallsOnAnEmptyCacheMakeOneRequest) {
  Guion lento = bueno("a");
  // The 300 ms delay keeps the first fetch in flight while the second call starts, so the second
  // call must wait on descargando.
  lento.espera = std::chrono::milliseconds(300);
  servir(lento);
  std::promise<std::vector<ProductoPublico>> p1, p2;
  // Both tasks are started before either is awaited. The single request below shows that the
  // second task took the list from the cache the first one filled.
  app->lanzar(prueba::detalle::entregar(pedir(), &p1));
  app->lanzar(prueba::detalle::entregar(pedir(), &p2));
  auto f1 = p1.get_future(), f2 = p2.get_future();
  ASSERT_EQ(f1.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(f2.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f1.get(), kA);
  EXPECT_EQ(f2.get(), kA);
  EXPECT_EQ(panel.peticiones(ruta).size(), 1u);
}

TEST(ListasPublicas, CommandsAnswerJsonArraysAndVerCatalogoOpensTheBrowser) {
  prueba::PanelDePrueba panel;
  // The base URL ends in a slash, yet the opened address is the panel URL plus "/contratar" with
  // one slash.
  prueba::Entorno base{"KESTROVA_PANEL_URL", panel.url() + "/"};
  AppDePrueba app;
  auto r = app.llamar("ver_catalogo_en_la_web");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.valor, nullptr);
  ASSERT_EQ(app.ops("abrir_url").size(), 1u);
  EXPECT_EQ(app.ops("abrir_url")[0]["url"], panel.url() + "/contratar");

  // A browser failure is reported as "interno", with "no se pudo abrir el navegador: " put in
  // front of the shell's message.
  app->fallar("abrir_url", "sin navegador");
  r = app.llamar("ver_catalogo_en_la_web");
  EXPECT_EQ(r.valor,
            Json({{"kind", "interno"}, {"message", "error interno: no se pudo abrir el navegador: sin navegador"}}));

  // A missing resumen is written as an explicit null, not left out.
  EXPECT_EQ(catalogo::json_de({"a", "A", std::nullopt}).dump(), R"({"clave":"a","nombre":"A","resumen":null})");
  EXPECT_EQ(catalogo::json_de({"a", "A", "R"}).dump(), R"({"clave":"a","nombre":"A","resumen":"R"})");
  EXPECT_EQ(soluciones::json_de({"a", "A"}).dump(), R"({"id":"a","nombre":"A"})");
}

}  // namespace
