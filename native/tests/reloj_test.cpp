#include "apoyo.hpp"
#include "shell/url.hpp"

#include <gtest/gtest.h>
#include <asio/experimental/awaitable_operators.hpp>

using namespace asio::experimental::awaitable_operators;
using prueba::AppDePrueba;

namespace {

TEST(RelojVirtual, SleepsWakeInOrderAndLosersOfARaceAreCancelled) {
  AppDePrueba app;
  auto& a = app.app();
  std::mutex m;
  std::vector<std::string> orden;
  auto anotar = [&](std::string s) {
    std::lock_guard lock(m);
    orden.push_back(std::move(s));
  };
  auto dormilon = [](shell::App& a, int ms, std::function<void(std::string)> anotar) -> asio::awaitable<void> {
    co_await a.dormir(std::chrono::milliseconds(ms));
    anotar("d" + std::to_string(ms));
  };
  auto carrera = [](shell::App& a, std::function<void(std::string)> anotar) -> asio::awaitable<void> {
    auto r = co_await (a.dormir(std::chrono::seconds(300)) || a.dormir(std::chrono::milliseconds(20)));
    anotar("carrera" + std::to_string(r.index()));
  };
  const auto t0 = a.ahora();
  a.lanzar(dormilon(a, 30, anotar));
  a.lanzar(dormilon(a, 10, anotar));
  a.lanzar(carrera(a, anotar));
  ASSERT_TRUE(a.esperar([&] { return a.temporizadores() == 4; }));
  a.avanzar(std::chrono::milliseconds(9));
  EXPECT_TRUE(orden.empty());
  a.avanzar(std::chrono::milliseconds(21));
  EXPECT_EQ(orden, (std::vector<std::string>{"d10", "carrera1", "d30"}));
  EXPECT_EQ(a.ahora() - t0, std::chrono::milliseconds(30));
  // The 300 s branch was cancelled: moving past it wakes nothing.
  a.avanzar(std::chrono::seconds(400));
  EXPECT_EQ(orden.size(), 3u);
}

TEST(Url, ParsesAbsoluteUrls) {
  using shell::url::analizar;
  struct Caso {
    const char* texto;
    bool ok;
    const char* esquema;
    const char* host;
    int puerto;
    const char* ruta;
  };
  const Caso casos[] = {
      {"https://Crm.Kestrova.com/a/b?x=1#f", true, "https", "crm.kestrova.com", -1, "/a/b"},
      {"HTTPS://kestrova.com:443", true, "https", "kestrova.com", -1, "/"},
      {"http://127.0.0.1:5173/callback", true, "http", "127.0.0.1", 5173, "/callback"},
      {"kestrova://abrir/crm?ruta=%2Fx", true, "kestrova", "abrir", -1, "/crm"},
      {"mailto:ana@example.com", true, "mailto", "", -1, "ana@example.com"},
      {"https:///sin-host", false, "", "", 0, ""},
      {"https://bad host/", false, "", "", 0, ""},
      {"/relativa", false, "", "", 0, ""},
      {"no es url", false, "", "", 0, ""},
  };
  for (const auto& c : casos) {
    auto u = analizar(c.texto);
    ASSERT_EQ(u.has_value(), c.ok) << c.texto;
    if (!u) continue;
    EXPECT_EQ(u->esquema, c.esquema) << c.texto;
    EXPECT_EQ(u->host, c.host) << c.texto;
    EXPECT_EQ(u->puerto, c.puerto) << c.texto;
    EXPECT_EQ(u->ruta, c.ruta) << c.texto;
  }
  EXPECT_EQ(analizar("https://kestrova.com:8443/x")->origen(), "https://kestrova.com:8443");
  EXPECT_EQ(shell::url::unir(*analizar("https://a.com/p/q"), "../r?s=1")->texto, "https://a.com/r?s=1");
}

TEST(Url, FormPairs) {
  using P = shell::url::Pares;
  EXPECT_EQ(shell::url::pares("a=1&b=x+y&&c&d=%2F%zz&a=2"),
            (P{{"a", "1"}, {"b", "x y"}, {"c", ""}, {"d", "/%zz"}, {"a", "2"}}));
  EXPECT_EQ(shell::url::codificar_formulario({{"redirect_uri", "http://127.0.0.1:1/callback"}, {"t", "a b*-._~ñ"}}),
            "redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcallback&t=a+b*-._%7E%C3%B1");
}

}  // namespace
