// The test authority: trusted by this process's HTTP clients besides the system's roots, and offered to
// web views for loopback hosts only.
#include "shell/confianza.hpp"
#include "apoyo.hpp"
#include "nucleo/http.hpp"
#include "panel_de_prueba.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <fstream>
#include <sstream>

namespace http = kestrova::http;
using prueba::Guion;
using prueba::PanelDePrueba;

namespace {

TEST(AutoridadDePrueba, OnlyForLoopbackHosts) {
  struct Caso {
    const char* url;
    bool bucle;
  };
  const Caso casos[] = {
      {"https://127.0.0.1:8443/app/entrar?ticket=x", true},
      {"https://[::1]:9/", true},
      {"https://localhost/", true},
      {"http://LOCALHOST:80/x", true},
      {"https://127.0.0.2/", false},
      {"https://[::2]/", false},
      {"https://0.0.0.0/", false},
      {"https://localhost.example.org/", false},
      {"https://127.0.0.1.example.org/", false},
      {"https://127.0.0.1@example.org/", false},
      {"https://example.org/?h=127.0.0.1", false},
      {"https://example.org/#localhost", false},
      {"wss://127.0.0.1/", false},
      {"file:///tmp/ca.pem", false},
      {"127.0.0.1", false},
      {"", false},
  };
  {
    prueba::Entorno ca("KESTROVA_CA_DE_PRUEBA", "/tmp/ca.pem");
    for (const auto& c : casos) {
      auto r = shell::autoridad_de_prueba_para(c.url);
      // A loopback URL answers the path held in KESTROVA_CA_DE_PRUEBA.
      EXPECT_EQ(r.value_or("no"), c.bucle ? "/tmp/ca.pem" : "no") << c.url;
    }
  }
  // An unset variable and an empty variable both turn the authority off, even for a loopback URL.
  for (const char* sin : {static_cast<const char*>(nullptr), ""}) {
    prueba::Entorno ca("KESTROVA_CA_DE_PRUEBA", sin ? std::optional<std::string>(sin) : std::nullopt);
    EXPECT_FALSE(shell::autoridad_de_prueba_para("https://127.0.0.1:8443/"));
  }
}

std::string leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(AutoridadDePrueba, TheHttpClientTrustsItBesidesTheSystemRoots) {
  prueba::AppDePrueba app;
  PanelDePrueba panel;
  panel.responder("/r", Guion::texto("x"));
  // Runs the request as a coroutine on the app's executor and blocks on the future for the body,
  // or for the error.
  auto pedir = [&](std::shared_ptr<http::Cliente> c) {
    auto tarea = [](shell::App& a, std::shared_ptr<http::Cliente> c,
                    std::string url) -> asio::awaitable<kestrova::Resultado<std::string>> {
      http::Peticion p{.url = url};
      auto r = co_await c->enviar(a, p);
      if (!r) co_return std::unexpected(r.error());
      co_return co_await r->cuerpo();
    };
    return asio::co_spawn(app.app().ejecutor(), tarea(app.app(), std::move(c), panel.url() + "/r"), asio::use_future)
        .get();
  };
  // With SSL_CERT_FILE unset, the roots come only from the library and from the test file.
  prueba::Entorno sistema("SSL_CERT_FILE", std::nullopt);
  {
    prueba::Entorno ca("KESTROVA_CA_DE_PRUEBA", prueba::archivo_de_confianza());
    auto c = http::construir_cliente();
    ASSERT_TRUE(c) << c.error();
    // The roots are kept as one PEM text (the library's set, then the test authority) rather than
    // as a file path.
    const auto& raices = (*c)->ajustes().raices;
    ASSERT_TRUE(raices.pem);
    EXPECT_FALSE(raices.archivo);
    const std::string propia = leer(prueba::archivo_de_confianza());
    EXPECT_TRUE(raices.pem->ends_with(propia));
    EXPECT_GT(raices.pem->size(), propia.size() + 1000);  // the library's roots come first
    EXPECT_EQ(pedir(*c), "x");
  }
  {
    // Without the variable, the panel's certificate fails verification.
    auto c = http::construir_cliente();
    ASSERT_TRUE(c);
    auto r = pedir(*c);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().mensaje().find("SSL certificate problem"), std::string::npos) << r.error().mensaje();
  }
  // A missing authority file makes construir_cliente itself fail, with the variable name, the path
  // and the system's error text.
  prueba::Entorno ca("KESTROVA_CA_DE_PRUEBA", "/no/existe/ca.pem");
  auto c = http::construir_cliente();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "KESTROVA_CA_DE_PRUEBA: /no/existe/ca.pem: No such file or directory");
}

}  // namespace
