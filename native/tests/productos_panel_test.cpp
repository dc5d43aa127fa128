// The person's product list, finding a product, in-product paths and launch URLs, against the HTTPS test
// panel.
#include "acceso/navegacion.hpp"
#include "acceso/sesion.hpp"
#include "apoyo.hpp"
#include "panel_de_prueba.hpp"
#include "productos/productos.hpp"

#include <gtest/gtest.h>

using kestrova::AppError;
using kestrova::Producto;
using kestrova::Productos;
using prueba::AppDePrueba;
using prueba::Guion;
using shell::Json;
namespace productos = kestrova::productos;

namespace {

// Fields are clave, nombre, url, icono and servicio. The URL carries a query and a fragment so
// that path joining and return URLs can show what they keep or drop.
const Producto kCrm{"crm", "CRM", "https://crm.example/inicio?a=1#arriba", std::nullopt, "ventas"};

struct ProductosDelPanel : ::testing::Test {
  prueba::PanelDePrueba panel;
  // Members are built in declaration order, so panel exists before its URL is read here and before
  // app starts.
  prueba::Entorno base{"KESTROVA_PANEL_URL", panel.url()};
  AppDePrueba app;

  void SetUp() override { con_sesion("testigo-1"); }

  void con_sesion(const std::string& testigo) {
    // Each test starts with an active session whose token is "testigo-1" and which ends an hour
    // after the app's clock.
    app->estado<kestrova::Sesion>().activa =
        kestrova::Activa{{"ana@kestrova.com", std::nullopt}, testigo, app->ahora() + std::chrono::hours(1)};
  }
  Productos& estado() { return app->estado<Productos>(); }
  std::vector<Producto> lista() {
    // Reads the list under lista_mutex inside the app's coroutine runtime, the same lock the code
    // under test takes.
    return prueba::correr(app.app(), [](Productos& p) -> asio::awaitable<std::vector<Producto>> {
      auto g = co_await p.lista_mutex.bloquear();
      co_return p.lista;
    }(estado()));
  }
};

TEST_F(ProductosDelPanel, AnswersOfTheProductList) {
  const std::string huge(3000, 'x');
  struct Caso {
    const char* nombre;
    Guion guion;
    Json esperado;         // the answer on success
    Json error = nullptr;  // else the error object
    std::set<std::string> internos{};
  };
  auto json = [](const char* texto) { return Guion::texto(texto, 200, "application/json"); };
  const std::string h = "127.0.0.1";
  std::vector<Caso> casos;
  casos.push_back({"empty list", json(R"({"productos": [], "otro": 1})"), Json::array(), nullptr, {h}});
  // Products without an https URL that has a host are dropped without error: here http, no scheme
  // and an empty host.
  casos.push_back({"only https with a host is kept",
                   json(R"({"productos": [
                     {"clave": "a", "nombre": "A", "url": "https://A.example:8443/x", "icono": "i", "servicio": "s"},
                     {"clave": "b", "nombre": "B", "url": "http://b.example/"},
                     {"clave": "c", "nombre": "C", "url": "c.example/"},
                     {"clave": "d", "nombre": "D", "url": "https:///sin-host"}]})"),
                   Json::parse(R"([{"clave": "a", "nombre": "A", "url": "https://A.example:8443/x",
                                    "icono": "i", "servicio": "s"}])"),
                   nullptr,
                   {h, "a.example"}});
  // Unknown members are ignored, and an absent icono or a null servicio both read back as null.
  casos.push_back({"absent and null optionals are null",
                   json(R"({"productos": [{"clave": "a", "nombre": "A", "url": "https://a.example/", "servicio": null,
                                           "extra": [1]}]})"),
                   Json::parse(R"([{"clave": "a", "nombre": "A", "url": "https://a.example/", "icono": null,
                                    "servicio": null}])"),
                   nullptr,
                   {h, "a.example"}});
  // Only the kind is compared for duplicate keys and trailing text, because c.error has no
  // message.
  const Json interno = {{"kind", "interno"}};
  casos.push_back({"missing key",
                   json(R"({"productos": [{"nombre": "A", "url": "https://a.example/"}]})"),
                   nullptr,
                   {{"kind", "interno"}, {"message", "error interno: missing field `clave`"}}});
  casos.push_back({"wrong type",
                   json(R"({"productos": [{"clave": "a", "nombre": 5, "url": "https://a/"}]})"),
                   nullptr,
                   {{"kind", "interno"}, {"message", "error interno: invalid type: integer `5`, expected a string"}}});
  casos.push_back({"null required member",
                   json(R"({"productos": [{"clave": null, "nombre": "A", "url": "https://a/"}]})"),
                   nullptr,
                   {{"kind", "interno"}, {"message", "error interno: invalid type: null, expected a string"}}});
  casos.push_back({"no productos",
                   json(R"({"lista": []})"),
                   nullptr,
                   {{"kind", "interno"}, {"message", "error interno: missing field `productos`"}}});
  casos.push_back({"duplicate key", json(R"({"productos": [{"clave": "a", "clave": "b", "nombre": "A",
                                                            "url": "https://a/"}]})"),
                   nullptr, interno});
  casos.push_back({"trailing text", json(R"({"productos": []} x)"), nullptr, interno});
  // 401 maps to unauthorized, and any other non-2xx status is kind "panel" with the body in the
  // message.
  casos.push_back({"401",
                   Guion::json({{"error", "invalid_token"}}, 401),
                   nullptr,
                   {{"kind", "unauthorized"}, {"message", "hace falta volver a entrar"}}});
  casos.push_back({"403 with a body",
                   Guion::texto("prohibido", 403),
                   nullptr,
                   {{"kind", "panel"}, {"message", "el panel respondió 403: prohibido"}}});
  // A 3,000-byte ASCII body is cut to kCuerpoMaximo characters followed by "…".
  casos.push_back(
      {"500 with a long body is cut",
       Guion::texto(huge, 500),
       nullptr,
       {{"kind", "panel"}, {"message", "el panel respondió 500: " + huge.substr(0, AppError::kCuerpoMaximo) + "…"}}});
  Guion enorme = json("");
  // The padding alone is kLimiteDeLista bytes, so with the JSON around it the body is over the
  // limit and is refused as "red" although it would parse.
  enorme.cuerpo = R"({"productos": [], "relleno": ")" + std::string(productos::kLimiteDeLista, ' ') + "\"}";
  casos.push_back({"2xx body over the limit", enorme, nullptr, {{"kind", "red"}}});
  Guion cortado = json(R"({"productos": []})");
  // The connection drops after 5 body bytes, and a truncated body counts as a network error.
  cortado.cortar_tras = 5;
  casos.push_back({"connection dropped in the body", cortado, nullptr, {{"kind", "red"}}});

  const Producto previo{"viejo", "Viejo", "https://viejo.example/", std::nullopt, std::nullopt};
  for (auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Each case starts from a known previous list and internal set, so a failure can be shown to
    // leave both untouched.
    prueba::correr(app.app(), [](Productos& p, Producto previo) -> asio::awaitable<bool> {
      auto g = co_await p.lista_mutex.bloquear();
      p.lista = {previo};
      co_return true;
    }(estado(), previo));
    estado().fijar_internos({"viejo.example"});
    panel.olvidar_peticiones();
    panel.responder("GET", "/api/oidc/productos", c.guion);

    auto r = app.llamar("productos_de_la_persona");
    if (c.error.is_null()) {
      ASSERT_TRUE(r.ok) << r.valor.dump();
      EXPECT_EQ(r.valor, c.esperado);
      EXPECT_EQ(estado().internos(), c.internos);
      std::vector<Producto> guardada;
      for (const auto& p : c.esperado)
        guardada.push_back({p["clave"], p["nombre"], p["url"],
                            p["icono"].is_null() ? std::nullopt : std::optional<std::string>(p["icono"]),
                            p["servicio"].is_null() ? std::nullopt : std::optional<std::string>(p["servicio"])});
      EXPECT_EQ(lista(), guardada);
    } else {
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.valor["kind"], c.error["kind"]) << r.valor.dump();
      if (c.error.contains("message")) {
        EXPECT_EQ(r.valor["message"], c.error["message"]);
      }
      // A failed call keeps the previous list and internal hosts.
      EXPECT_EQ(lista(), std::vector<Producto>{previo});
      EXPECT_EQ(estado().internos(), std::set<std::string>{"viejo.example"});
    }
    auto enviadas = panel.peticiones("/api/oidc/productos");
    // Exactly one request per call, with no retry, carrying the session's token.
    ASSERT_EQ(enviadas.size(), 1u);
    EXPECT_EQ(enviadas[0].cabecera("Authorization"), "Bearer testigo-1");
  }
}

TEST_F(ProductosDelPanel, NothingListeningAtThePanelsAddressIsRed) {
  std::string cerrado;
  {
    // The panel is destroyed at the end of this block, so its address has nothing listening by the
    // time the call is made.
    prueba::PanelDePrueba otro;
    cerrado = otro.url();
  }
  prueba::Entorno sin_panel{"KESTROVA_PANEL_URL", cerrado};
  auto r = app.llamar("productos_de_la_persona");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.valor["kind"], "red");
  // The message carries the HTTP client's own text for a refused connection.
  EXPECT_NE(r.valor["message"].get<std::string>().find("Couldn't connect"), std::string::npos) << r.valor.dump();
}

TEST_F(ProductosDelPanel, BuscarFindsTheFirstExactKeyAndTheAccountProductAlways) {
  // Before any list: only the account product, on the base URL of the moment.
  auto cuenta = prueba::correr(app.app(), productos::buscar(estado(), "cuenta-eliminar"));
  ASSERT_TRUE(cuenta);
  EXPECT_EQ(*cuenta, (Producto{"cuenta-eliminar", "Cuenta", panel.url() + "/cuenta/eliminar", {}, {}}));
  {
    // The trailing slash of the base is not doubled when the path is joined: "/base/" plus
    // "cuenta/eliminar".
    prueba::Entorno otra{"KESTROVA_PANEL_URL", "https://otro.example/base/"};
    cuenta = prueba::correr(app.app(), productos::buscar(estado(), "cuenta-eliminar"));
    EXPECT_EQ(cuenta->url, "https://otro.example/base/cuenta/eliminar");
  }

  panel.responder("GET", "/api/oidc/productos", Guion::json(Json::parse(R"({"productos": [
                    {"clave": "crm", "nombre": "Primero", "url": "https://a.example/"},
                    {"clave": "crm", "nombre": "Segundo", "url": "https://b.example/"},
                    {"clave": "cuenta-eliminar", "nombre": "Otra", "url": "https://c.example/"}]})")));
  ASSERT_TRUE(app.llamar("productos_de_la_persona").ok);
  // For duplicate keys the first listed product wins. A listed "cuenta-eliminar" does not replace
  // the account product, and the lookup is case-sensitive ("CRM" is unknown).
  EXPECT_EQ(prueba::correr(app.app(), productos::buscar(estado(), "crm"))->nombre, "Primero");
  EXPECT_EQ(prueba::correr(app.app(), productos::buscar(estado(), "cuenta-eliminar"))->nombre, "Cuenta");
  EXPECT_EQ(prueba::correr(app.app(), productos::buscar(estado(), "CRM")).error(),
            AppError::interno("producto desconocido: CRM"));
}

TEST(UrlConRuta, JoinsInsideTheProductsOrigin) {
  struct Caso {
    std::string url;
    std::optional<std::string> ruta;
    std::string esperado;  // the joined URL, or the error's message
    bool ok = true;
  };
  // With no ruta the URL is kept whole. A ruta replaces the path, query and fragment but keeps
  // scheme, host and port. Relative paths, "//" and ".." climbing above the root are refused, and
  // so is a non-https product.
  const Caso casos[] = {
      {"https://crm.example/inicio?a=1#arriba", std::nullopt, "https://crm.example/inicio?a=1#arriba"},
      {"https://crm.example:8443/inicio?a=1#arriba", "/clientes/9?orden=nombre",
       "https://crm.example:8443/clientes/9?orden=nombre"},
      {"https://crm.example/app/", "/", "https://crm.example/"},
      {"https://crm.example/", "clientes", "error interno: ruta no válida", false},
      {"https://crm.example/", "//otro.example/", "error interno: ruta no válida", false},
      {"https://crm.example/", "/a/../../b", "error interno: ruta no válida", false},
      {"http://crm.example/", "/clientes", "error interno: la ruta sale del origen del producto", false},
      {"no es una url", "/clientes", "error interno: URL no válida: no es una url", false},
  };
  for (const auto& c : casos) {
    Producto p = kCrm;
    p.url = c.url;
    auto r = productos::url_con_ruta(p, c.ruta);
    if (c.ok) {
      ASSERT_TRUE(r) << c.url << " " << r.error().mensaje();
      Producto esperado = p;
      esperado.url = c.esperado;
      EXPECT_EQ(*r, esperado);
    } else {
      ASSERT_FALSE(r) << c.url << " " << c.ruta.value_or("");
      EXPECT_EQ(r.error().mensaje(), c.esperado);
    }
  }
}

TEST(UrlConTicket, EncodesBothPairsAsAForm) {
  // The double slash at the end of the base collapses, giving "/base/app/entrar".
  prueba::Entorno base{"KESTROVA_PANEL_URL", "https://panel.example/base//"};
  struct Caso {
    std::string ticket, volver, consulta;
  };
  // Both values are form-encoded: space becomes "+", "*-._" stay, everything else is escaped. For
  // example, "a&b=c+d e" becomes "a%26b%3Dc%2Bd+e", and a literal "%" becomes "%25".
  const Caso casos[] = {
      {"abc", "/", "ticket=abc&volver=%2F"},
      {"a&b=c+d e", "/x?y=1&z=2", "ticket=a%26b%3Dc%2Bd+e&volver=%2Fx%3Fy%3D1%26z%3D2"},
      {"ñ*-._", "https://crm.example/#f", "ticket=%C3%B1*-._&volver=https%3A%2F%2Fcrm.example%2F%23f"},
      // "~" is not in the form set: it stays escaped, as in the token endpoint's bodies.
      {"a~b", "/~persona/~", "ticket=a%7Eb&volver=%2F%7Epersona%2F%7E"},
      {"%7E!'()", "/", "ticket=%257E%21%27%28%29&volver=%2F"},
  };
  for (const auto& c : casos) {
    auto u = productos::url_con_ticket(c.ticket, c.volver);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->texto, "https://panel.example/base/app/entrar?" + c.consulta);
    // What the bridge page reads back.
    EXPECT_EQ(base::url::pares(*u->consulta), (base::url::Pares{{"ticket", c.ticket}, {"volver", c.volver}}));
  }
  prueba::Entorno roto{"KESTROVA_PANEL_URL", "https://"};  // falls back to the default base
  EXPECT_TRUE(productos::url_con_ticket("t", "/"));
  prueba::Entorno espacio{"KESTROVA_PANEL_URL", "https://pa nel"};
  EXPECT_EQ(productos::url_con_ticket("t", "/").error().tipo(), "interno");
}

TEST(VolverDe, PathOnThePanelsOriginElseTheWholeUrl) {
  const std::string base = "https://panel.example";
  // On the panel's origin (https, host compared without case, 443 the same as no port) the answer
  // is the path and query without the fragment, "/" for an empty path, and a bare "?" kept. Any
  // other origin, or an unparsable URL, is returned whole.
  const std::pair<std::string, std::string> casos[] = {
      {"https://panel.example/p/crm/x?y=1#f", "/p/crm/x?y=1"},
      {"https://panel.example/p?#f", "/p?"},
      {"https://panel.example", "/"},
      {"https://PANEL.example:443/a", "/a"},
      {"https://panel.example:444/a", "https://panel.example:444/a"},
      {"https://crm.example/a?b#c", "https://crm.example/a?b#c"},
      {"http://panel.example/a", "http://panel.example/a"},
      {"no es una url", "no es una url"},
  };
  for (const auto& [url, volver] : casos) EXPECT_EQ(productos::volver_de(url, base), volver) << url;
  // A base that can't be parsed makes every URL come back whole.
  EXPECT_EQ(productos::volver_de("https://panel.example/a", "no es una url"), "https://panel.example/a");
}

TEST_F(ProductosDelPanel, DestinoAsksForATicketAndFallsBackToTheProductsUrl) {
  const Producto cuenta = productos::producto_de_cuenta();
  struct Caso {
    const char* nombre;
    Guion guion;
    bool con_ticket;
  };
  Guion lento = Guion::json({{"ticket", "t"}});
  // The 11 s delay puts the answer past the 10 s limit the case is named for.
  lento.espera = std::chrono::milliseconds(11'000);
  // The ticket alone is kLimiteDeTicket characters, so with the JSON around it the body is over
  // the limit.
  Guion grande = Guion::json({{"ticket", std::string(productos::kLimiteDeTicket, 't')}});
  // Every failure of the ticket call here still yields a result: the product's own URL, with no
  // host added to the internal set.
  std::vector<Caso> casos = {
      {"ticket", Guion::json({{"ticket", "t 1&2"}, {"otro", 1}}), true},
      {"500", Guion::texto("caído", 500), false},
      {"not a ticket", Guion::json({{"ticket", 5}}), false},
      {"duplicate key", Guion::texto(R"({"ticket": "a", "ticket": "b"})", 200, "application/json"), false},
      {"over the limit", grande, false},
      {"time-out after 10 s", lento, false},
  };
  for (auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    estado().fijar_internos({});
    panel.olvidar_peticiones();
    panel.responder("POST", "/api/oidc/ticket", c.guion);
    auto r = prueba::correr(app.app(), productos::destino(app.app(), cuenta));
    ASSERT_TRUE(r) << r.error().mensaje();
    auto enviadas = panel.peticiones("/api/oidc/ticket");
    ASSERT_EQ(enviadas.size(), 1u);
    EXPECT_EQ(enviadas[0].metodo, "POST");
    // The ticket is asked for with an empty POST body, authorized only by the bearer token.
    EXPECT_EQ(enviadas[0].cuerpo, "");
    EXPECT_EQ(enviadas[0].cabecera("Authorization"), "Bearer testigo-1");
    if (c.con_ticket) {
      // "t 1&2" is encoded as "t+1%262", and volver is the path because the account product is on
      // the panel's origin.
      EXPECT_EQ(r->texto, panel.url() + "/app/entrar?ticket=t+1%262&volver=%2Fcuenta%2Feliminar");
      // The bridge page loads inside the view even before any product list named its host, which is
      // outside the service domain: its ticket never goes to the system browser.
      EXPECT_EQ(estado().internos(), std::set<std::string>{"127.0.0.1"});
      EXPECT_EQ(kestrova::navegacion::clasificar(r->texto, estado().internos()), kestrova::navegacion::Clase::Propia);
    } else {
      EXPECT_EQ(r->texto, cuenta.url);
      EXPECT_TRUE(estado().internos().empty());
    }
  }

  // A product on another host returns to its whole URL.
  panel.responder("POST", "/api/oidc/ticket", Guion::json({{"ticket", "t"}}));
  // A product on another host returns to its whole URL, query and fragment included.
  auto r = prueba::correr(app.app(), productos::destino(app.app(), kCrm));
  ASSERT_TRUE(r);
  EXPECT_EQ(base::url::pares(*r->consulta),
            (base::url::Pares{{"ticket", "t"}, {"volver", "https://crm.example/inicio?a=1#arriba"}}));

  panel.responder("POST", "/api/oidc/ticket", Guion::json({{"error", "invalid_token"}}, 401));
  // A 401 from the ticket endpoint does not fall back to the product's URL: it is returned as
  // unauthorized.
  EXPECT_EQ(prueba::correr(app.app(), productos::destino(app.app(), kCrm)).error(), AppError::unauthorized());

  Producto roto = kCrm;
  roto.url = "::";
  panel.olvidar_peticiones();
  // An unparsable product URL fails before any request is sent, as the empty request list shows.
  EXPECT_EQ(prueba::correr(app.app(), productos::destino(app.app(), roto)).error(),
            AppError::interno("URL no válida: ::"));
  EXPECT_TRUE(panel.peticiones().empty());
}

}  // namespace
