// The shared HTTPS client against the in-process test panel: limited bodies, time limits, what goes on
// the wire, connection reuse, TLS verification, and the build kept once.
#include "nucleo/http.hpp"
#include "apoyo.hpp"
#include "panel_de_prueba.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <thread>

namespace http = kestrova::http;
using prueba::Guion;
using prueba::PanelDePrueba;
using namespace std::chrono_literals;

namespace {

// Runs the coroutine on the app's executor and blocks the calling thread on the future until it
// ends; an exception thrown inside is rethrown by get().
template <class T>
T correr(shell::App& app, asio::awaitable<T> tarea) {
  return asio::co_spawn(app.ejecutor(), std::move(tarea), asio::use_future).get();
}

// A failed client build becomes an exception, so the test stops instead of going on with no
// client.
std::shared_ptr<http::Cliente> el_cliente() {
  auto c = http::cliente();
  if (!c) throw std::runtime_error(c.error().mensaje());
  return *c;
}

// Takes the shared client afresh on each request and hands back the send's result unchanged, error
// included.
asio::awaitable<kestrova::Resultado<http::Respuesta>> pedir(shell::App& app, const http::Peticion& p) {
  auto c = el_cliente();
  co_return co_await c->enviar(app, p);
}

// GET and the body read with `cuerpo_limitado`; `nullopt` both for nothing and a failed request.
asio::awaitable<std::optional<std::string>> limitado(shell::App& app, std::string url, uint64_t limite) {
  http::Peticion p{.url = std::move(url)};
  auto r = co_await pedir(app, p);
  if (!r) co_return std::nullopt;
  co_return co_await http::cuerpo_limitado(std::move(*r), limite);
}

// A send failure comes back as the same error; otherwise the whole body, read with no limit.
asio::awaitable<kestrova::Resultado<std::string>> cuerpo_de(shell::App& app, http::Peticion p) {
  auto r = co_await pedir(app, p);
  if (!r) co_return std::unexpected(r.error());
  co_return co_await r->cuerpo();
}

// Like cuerpo_de but with a given client, so a client of other settings can be tried.
asio::awaitable<kestrova::Resultado<std::string>> cuerpo_con(shell::App& app, std::shared_ptr<http::Cliente> c,
                                                             http::Peticion p) {
  auto r = co_await c->enviar(app, p);
  if (!r) co_return std::unexpected(r.error());
  co_return co_await r->cuerpo();
}

// Each test gets its own app and test panel, so scripted routes, received requests and connection
// counts start empty.
class Http : public ::testing::Test {
 protected:
  prueba::AppDePrueba app;
  PanelDePrueba panel;
};

TEST_F(Http, LimitedBodies) {
  const std::string diez = "0123456789";
  // A chunked answer of `trozo` bytes a chunk, with no declared length.
  auto troceado = [](std::string cuerpo, std::size_t trozo) {
    Guion g = Guion::texto(std::move(cuerpo));
    g.envio = Guion::Envio::Troceado;
    g.trozo = trozo;
    return g;
  };
  struct Caso {
    const char* nombre;
    Guion guion;
    std::optional<std::string> esperado;
  };
  Guion declarada_de_mas = Guion::texto("01234");
  declarada_de_mas.longitud_declarada = 11;
  declarada_de_mas.espera_cuerpo = 3s;  // reading it would show in the time taken
  // Declares 8 bytes but sends 4: under the limit of 10 yet incomplete, so it must fail too.
  Guion declarada_mas_larga = Guion::texto("0123");
  declarada_mas_larga.longitud_declarada = 8;
  Guion cortada = troceado(diez, 3);
  cortada.cortar_tras = 4;
  Guion cortada_con_longitud = Guion::texto(diez);
  cortada_con_longitud.cortar_tras = 6;
  // With a limit of 10: ten bytes pass, sent at once or as chunks 3,3,3,1; eleven bytes as chunks
  // 5,5,1 fail on the last chunk; 4000 bytes fail long before their end. An empty body gives an
  // empty string, not nullopt.
  std::vector<Caso> casos = {
      {"igual al límite", Guion::texto(diez), diez},
      {"igual al límite, troceado", troceado(diez, 3), diez},
      {"uno de más en el último trozo", troceado(diez + "x", 5), std::nullopt},
      {"longitud declarada uno de más", declarada_de_mas, std::nullopt},
      {"sin longitud, cortado a mitad", troceado(std::string(4000, 'a'), 4), std::nullopt},
      {"vacío", Guion::texto(""), std::string()},
      {"vacío, troceado", troceado("", 0), std::string()},
      {"conexión cortada a mitad", cortada, std::nullopt},
      {"conexión cortada a mitad, con longitud", cortada_con_longitud, std::nullopt},
      {"declarado más largo que lo enviado", declarada_mas_larga, std::nullopt},
  };
  // A route per case keeps each script from replacing another's.
  for (std::size_t i = 0; i < casos.size(); ++i) {
    std::string ruta = "/caso/" + std::to_string(i);
    panel.responder(ruta, casos[i].guion);
    auto inicio = std::chrono::steady_clock::now();
    auto r = correr(app.app(), limitado(app.app(), panel.url() + ruta, 10));
    EXPECT_EQ(r, casos[i].esperado) << casos[i].nombre;
    // Two seconds is below every scripted wait, so a case that waited for a body it should have
    // refused fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s) << casos[i].nombre;
  }
}

// Why a bounded body was not given: over the limit (declared, or in its frames, which stop being read),
// or the transfer's own failure, a time-out saying so.
TEST_F(Http, BoundedBodiesSayWhy) {
  // Copies the shared client's settings with a 500 ms limit, so the answer held back 5 s times
  // out.
  auto ajustes = el_cliente()->ajustes();
  ajustes.limite = 500ms;
  auto corto = std::make_shared<http::Cliente>(ajustes);
  Guion declarada = Guion::texto("x");
  // Declares far more than the limit of 1000, and the 5 s wait before the body would break the 2 s
  // check if the body were read.
  declarada.longitud_declarada = 300'000'000;
  declarada.espera_cuerpo = 5s;
  // 100000 bytes in 1000-byte chunks: the first chunk fills the limit exactly and the second goes
  // over it.
  Guion troceada = Guion::texto(std::string(100'000, 'a'));
  troceada.envio = Guion::Envio::Troceado;
  troceada.trozo = 1000;
  Guion tarde = Guion::texto("tarde");
  tarde.espera_cuerpo = 5s;
  Guion cortada = Guion::texto("0123456789");
  cortada.cortar_tras = 4;
  struct Caso {
    const char* nombre;
    Guion guion;
    bool excede;
    std::string descripcion;  // held by the description
  };
  // An empty expected description is found in any text, since find("") is 0, so only the late case
  // checks its wording.
  const std::vector<Caso> casos = {
      {"declared over", declarada, true, ""},
      {"frames over", troceada, true, ""},
      {"late", tarde, false, "timed out"},
      {"dropped", cortada, false, ""},
  };
  for (std::size_t i = 0; i < casos.size(); ++i) {
    SCOPED_TRACE(casos[i].nombre);
    const std::string ruta = "/acotado/" + std::to_string(i);
    panel.responder(ruta, casos[i].guion);
    auto tarea = [](shell::App& a, std::shared_ptr<http::Cliente> c,
                    std::string url) -> asio::awaitable<std::expected<std::string, http::Corte>> {
      http::Peticion p{.url = std::move(url)};
      auto r = co_await c->enviar(a, p);
      // A failed send becomes a cut that is not over the limit, carrying the send's message.
      if (!r) co_return std::unexpected(http::Corte{false, r.error().mensaje()});
      co_return co_await http::cuerpo_acotado(std::move(*r), 1000);
    };
    const auto inicio = std::chrono::steady_clock::now();
    auto r = correr(app.app(), tarea(app.app(), corto, panel.url() + ruta));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().excede, casos[i].excede) << r.error().descripcion;
    EXPECT_NE(r.error().descripcion.find(casos[i].descripcion), std::string::npos) << r.error().descripcion;
    // Over the limit the message names only the limit; any other cut passes its own description
    // after the same prefix.
    EXPECT_EQ(http::error_de_cuerpo(r.error(), 1000).mensaje(),
              casos[i].excede ? "no se pudo llegar al panel: la respuesta del panel no se pudo leer entera o pasa de "
                                "1000 bytes"
                              : "no se pudo llegar al panel: " + r.error().descripcion);
  }
}

TEST_F(Http, WithoutALimitOfItsOwnARequestHasTheClients) {
  // The shared client allows a whole request 20 s.
  EXPECT_EQ(el_cliente()->ajustes().limite, 20s);
  // A client of a shorter limit applies it to a request that sets none.
  auto ajustes = el_cliente()->ajustes();
  // The client's own limit, far under the shared 20 s, bounds a request that gives no limit.
  ajustes.limite = 300ms;
  auto corto = std::make_shared<http::Cliente>(ajustes);
  Guion lento = Guion::texto("tarde");
  lento.espera_cuerpo = 5s;
  panel.responder("/lento", lento);
  auto inicio = std::chrono::steady_clock::now();
  auto r = correr(app.app(), cuerpo_con(app.app(), corto, {.url = panel.url() + "/lento"}));
  auto tardo = std::chrono::steady_clock::now() - inicio;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().es<kestrova::AppError::Red>());
  EXPECT_NE(r.error().mensaje().find("timed out"), std::string::npos) << r.error().mensaje();
  // The time-out comes no earlier than the limit and well before the 5 s the panel waits.
  EXPECT_GE(tardo, 300ms);
  EXPECT_LT(tardo, 2s);
}

TEST_F(Http, ALimitOfItsOwn) {
  Guion lento = Guion::texto("tarde");
  lento.espera = 5s;
  panel.responder("/lento", lento);
  panel.responder("/pronto", Guion::texto("ya"));
  auto inicio = std::chrono::steady_clock::now();
  // The request's own 300 ms takes the place of the shared client's 20 s.
  auto r = correr(app.app(), cuerpo_de(app.app(), {.url = panel.url() + "/lento", .limite = 300ms}));
  auto tardo = std::chrono::steady_clock::now() - inicio;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tipo(), "red");
  EXPECT_NE(r.error().mensaje().find("timed out"), std::string::npos) << r.error().mensaje();
  EXPECT_GE(tardo, 300ms);
  EXPECT_LT(tardo, 2s);
  // A limit longer than the answer takes changes nothing.
  auto b = correr(app.app(), cuerpo_de(app.app(), {.url = panel.url() + "/pronto", .limite = 30s}));
  EXPECT_EQ(b, std::string("ya"));
}

TEST_F(Http, WhatGoesOnTheWire) {
  panel.responder("/api/oidc/token", Guion::json({{"ok", true}}));
  // The third field marks the header as sensitive; the refresh token holds a space, &, =, + and a
  // non-ASCII letter to test form encoding.
  http::Peticion formulario{
      .metodo = http::Metodo::Post,
      .url = panel.url() + "/api/oidc/token",
      .cabeceras = {{"Authorization", "Bearer secreto-123", true}},
      .formulario = base::url::Pares{
          {"grant_type", "refresh_token"}, {"refresh_token", "a b&c=d+é"}, {"client_id", "kestrova-app"}}};
  // A POST with no body still sends Content-Length, but no Content-Type.
  http::Peticion vacia{.metodo = http::Metodo::Post, .url = panel.url() + "/api/oidc/ticket"};
  http::Peticion get{.url = panel.url() + "/api/oidc/productos?x=1"};
  for (auto* p : {&formulario, &vacia, &get}) EXPECT_TRUE(correr(app.app(), cuerpo_de(app.app(), *p)));

  auto recibidas = panel.peticiones();
  ASSERT_EQ(recibidas.size(), 3u);
  // Sorted names make the check ignore header order and prove the client adds no header beyond
  // those listed.
  auto nombres = [](const prueba::PeticionRecibida& p) {
    std::vector<std::string> n;
    for (auto& [k, v] : p.cabeceras) n.push_back(k);
    std::sort(n.begin(), n.end());
    return n;
  };
  EXPECT_EQ(recibidas[0].metodo, "POST");
  EXPECT_EQ(nombres(recibidas[0]),
            (std::vector<std::string>{"Authorization", "Content-Length", "Content-Type", "Host"}));
  // Lookups with lower-case names find headers sent capitalised.
  EXPECT_EQ(recibidas[0].cabecera("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(recibidas[0].cabecera("authorization"), "Bearer secreto-123");
  // Space becomes +, &, = and + are percent-escaped, and é goes as its two UTF-8 bytes.
  EXPECT_EQ(recibidas[0].cuerpo, "grant_type=refresh_token&refresh_token=a+b%26c%3Dd%2B%C3%A9&client_id=kestrova-app");
  EXPECT_EQ(recibidas[0].formulario, formulario.formulario);

  EXPECT_EQ(recibidas[1].metodo, "POST");
  EXPECT_EQ(nombres(recibidas[1]), (std::vector<std::string>{"Content-Length", "Host"}));
  EXPECT_EQ(recibidas[1].cabecera("content-length"), "0");

  EXPECT_EQ(recibidas[2].metodo, "GET");
  EXPECT_EQ(recibidas[2].ruta, "/api/oidc/productos");
  EXPECT_EQ(recibidas[2].consulta, "x=1");
  EXPECT_EQ(nombres(recibidas[2]), (std::vector<std::string>{"Host"}));

  // A header marked sensitive shows its name but never its value.
  EXPECT_EQ(http::describir(formulario), "POST " + panel.url() + "/api/oidc/token [Authorization: <sensible>]");
}

TEST_F(Http, TheAnswer) {
  // Twelve bytes, one of them 0xff, which is not valid UTF-8; texto() turns it into U+FFFD, the
  // bytes EF BF BD in the expected string.
  Guion g = Guion::texto("hola \xff mundo", 403, "text/plain");
  g.cabeceras.push_back({"X-Otra", "  con espacios  "});
  panel.responder("/r", g);
  auto tarea = [](shell::App& app, std::string url) -> asio::awaitable<std::string> {
    http::Peticion p{.url = url};
    auto r = co_await pedir(app, p);
    if (!r) co_return "fallo: " + r.error().mensaje();
    // The header is asked for in upper case and comes back with its surrounding spaces trimmed.
    std::string s = std::to_string(r->estado()) + "|" + r->cabecera("content-type").value_or("-") + "|" +
                    r->cabecera("X-OTRA").value_or("-") + "|" + std::to_string(r->longitud().value_or(0)) + "|";
    auto t = co_await r->texto();
    co_return s + (t ? *t : "fallo: " + t.error().mensaje());
  };
  EXPECT_EQ(correr(app.app(), tarea(app.app(), panel.url() + "/r")),
            "403|text/plain|con espacios|12|hola \xEF\xBF\xBD mundo");
}

TEST_F(Http, ReusesTheConnection) {
  panel.responder("/r", Guion::texto("x"));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(correr(app.app(), cuerpo_de(app.app(), {.url = panel.url() + "/r"})), "x");
  // Five requests in a row share one connection.
  EXPECT_EQ(panel.conexiones(), 1);
  // An answer dropped before its body was read ends its connection; the next request opens another.
  Guion lento = Guion::texto("y");
  lento.espera_cuerpo = 5s;
  panel.responder("/lento", lento);
  // Drops the answer without reading the body the panel holds back 5 s.
  auto abandonar = [](shell::App& app, std::string url) -> asio::awaitable<bool> {
    http::Peticion p{.url = url};
    auto r = co_await pedir(app, p);
    co_return r.has_value();
  };
  EXPECT_TRUE(correr(app.app(), abandonar(app.app(), panel.url() + "/lento")));
  EXPECT_EQ(correr(app.app(), cuerpo_de(app.app(), {.url = panel.url() + "/r"})), "x");
  EXPECT_EQ(panel.conexiones(), 2);
}

TEST_F(Http, FailuresBeforeTheAnswer) {
  // A panel whose certificate the client does not accept.
  PanelDePrueba ajeno(PanelDePrueba::Opciones{.confiable = false});
  ajeno.responder("/r", Guion::texto("x"));
  panel.responder("/r", Guion::texto("x"));
  struct Caso {
    std::string url;
    std::string texto;
  };
  // An untrusted certificate, plain http refused by the client, and a port where nothing listens.
  std::vector<Caso> casos = {
      {ajeno.url() + "/r", "SSL certificate problem"},
      {"http://127.0.0.1:" + std::to_string(panel.puerto()) + "/r", "Protocol \"http\" not supported"},
      {"https://127.0.0.1:1/r", "Couldn't connect to server"},
  };
  for (auto& c : casos) {
    auto r = correr(app.app(), cuerpo_de(app.app(), {.url = c.url}));
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().tipo(), "red") << c.url;
    EXPECT_NE(r.error().mensaje().find(c.texto), std::string::npos) << r.error().mensaje();
  }
  // The TLS check fails before any request reaches the untrusted panel.
  EXPECT_TRUE(ajeno.peticiones().empty());
}

TEST(HttpCliente, AFailedBuildIsKept) {
  // Points SSL_CERT_FILE at a missing file for this scope, so building a client fails.
  prueba::Entorno raices("SSL_CERT_FILE", "/no/existe/ca.pem");
  http::Celda<http::Cliente> celda;
  std::atomic<int> intentos{0};
  // Counts builds; one build across three calls shows that the failed result is kept and handed to
  // the waiting caller and to the later one.
  auto construir = [&] {
    ++intentos;
    std::this_thread::sleep_for(50ms);  // the second caller arrives during the build
    return http::construir_cliente();
  };
  std::optional<kestrova::Resultado<std::shared_ptr<http::Cliente>>> a, b;
  std::thread h1([&] { a = celda.obtener(construir); });
  std::thread h2([&] { b = celda.obtener(construir); });
  h1.join();
  h2.join();
  auto c = celda.obtener(construir);
  EXPECT_EQ(intentos, 1);
  for (auto* r : {&*a, &*b, &c}) {
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error(), kestrova::AppError::interno("SSL_CERT_FILE: /no/existe/ca.pem: No such file or directory"));
  }
}

}  // namespace
