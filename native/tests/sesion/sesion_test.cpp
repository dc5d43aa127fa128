// Sign-in, the session and its renewal, and the lock at opening, against the HTTPS test panel, real
// loopback TCP and a private keyring.
#include "acceso/sesion.hpp"
#include "acceso/navegacion.hpp"
#include "acceso/secretos.hpp"
#include "apoyo.hpp"
#include "llavero/real.hpp"
#include "panel_de_prueba.hpp"
#include "productos/productos.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

using prueba::AppDePrueba;
using prueba::Guion;
using prueba::PeticionRecibida;
using shell::Json;
namespace llavero = kestrova::secretos::llavero;
namespace sesion = kestrova::sesion;

namespace {

std::string id_token(const Json& claims) { return "e30." + sesion::base64url(claims.dump()) + ".firma"; }

Json tokens(const Json& claims, std::optional<std::string> refresh, Json expires_in = nullptr) {
  Json t = {{"access_token", "acceso-" + std::to_string(std::rand())}, {"id_token", id_token(claims)}};
  if (refresh) t["refresh_token"] = *refresh;
  if (!expires_in.is_null()) t["expires_in"] = expires_in;
  return t;
}

const Json kAna = {{"email", "ana@kestrova.com"}, {"name", "Ana Pérez"}};
const Json kPersonaAna = {{"email", "ana@kestrova.com"}, {"nombre", "Ana Pérez"}};
const Json kTextos = {{"titulo", "Listo"}, {"cuerpo", "Vuelve a la app"}, {"error", "No se pudo"}};

// Runs `curl` as the system browser would: follows the redirects of `url` and answers the final page.
std::string navegar(const std::string& url) {
  std::string orden = "curl -sSL --max-time 20 --cacert '" + prueba::archivo_de_confianza() + "' '" + url + "' 2>&1";
  std::string salida;
  if (FILE* f = popen(orden.c_str(), "r")) {
    char b[4096];
    std::size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0) salida.append(b, n);
    pclose(f);
  }
  return salida;
}

struct Sesion : ::testing::Test {
  prueba::PanelDePrueba panel;
  prueba::Entorno base{"KESTROVA_PANEL_URL", panel.url()};
  std::string nonce_recibido;
  std::mutex nonce_mutex;

  void SetUp() override {
    if (!std::getenv("KESTROVA_LLAVERO_PRIVADO")) GTEST_SKIP() << "run through envoltura.sh";
    prueba::apps_con_llavero_real();
    ASSERT_TRUE(llavero::borrar(prueba::llavero_real(), "panel-refresh"));
    ASSERT_TRUE(llavero::borrar(prueba::llavero_real(), "bloqueo-al-abrir"));
    // The authorization page sends the browser back with the state and a code.
    panel.manejar("GET", "/oidc/authorize", [this](const PeticionRecibida& p) {
      {
        std::lock_guard lock(nonce_mutex);
        nonce_recibido = p.parametro("nonce").value_or("");
      }
      std::string destino = p.parametro("redirect_uri").value_or("") + "?code=codigo-1&state=" +
                            base::url::codificar_componente(p.parametro("state").value_or(""));
      Guion g = Guion::vacio(302);
      g.cabeceras = {{"Location", destino}};
      return g;
    });
  }

  std::string nonce() {
    std::lock_guard lock(nonce_mutex);
    return nonce_recibido;
  }
  // A token endpoint that answers the code grant with the nonce it was given.
  void panel_con_nonce(std::optional<std::string> otro_nonce = std::nullopt) {
    panel.manejar("POST", "/api/oidc/token", [this, otro_nonce](const PeticionRecibida& p) {
      Json claims = kAna;
      claims["nonce"] = otro_nonce.value_or(nonce());
      if (p.campo("grant_type") == "refresh_token") claims.erase("nonce");
      return Guion::json(tokens(claims, "refresco-" + p.campo("grant_type").value_or(""), 3600));
    });
  }

  std::vector<PeticionRecibida> al_token() { return panel.peticiones("/api/oidc/token"); }

  // Starts a sign-in and plays the browser; answers the command's answer.
  prueba::Respuesta entrar(AppDePrueba& app, Json args = {{"textos", kTextos}}) {
    const std::size_t abiertas = app.ops("abrir_url").size();
    auto r = app.empezar("login_kestrova", args);
    EXPECT_TRUE(app->esperar([&] { return app.ops("abrir_url").size() > abiertas || r->has_value(); }));
    if (r->has_value()) return **r;
    std::string url = app.ops("abrir_url").back()["url"];
    std::string pagina;
    std::thread navegador([&] { pagina = navegar(url); });
    auto resp = app.esperar(r);
    navegador.join();
    return resp;
  }
};

TEST_F(Sesion, SignInStoresTheRefreshTokenAndSurvivesARestart) {
  panel_con_nonce();
  {
    AppDePrueba app;
    auto r = entrar(app);
    ASSERT_TRUE(r.ok) << r.valor.dump();
    EXPECT_EQ(r.valor, kPersonaAna);
    EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), "refresco-authorization_code");

    // The authorization URL and the code exchange.
    const std::string url = app.ops("abrir_url").back()["url"];
    auto u = base::url::analizar(url);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->origen() + u->ruta, panel.url() + "/oidc/authorize");
    EXPECT_TRUE(
        u->consulta->starts_with("response_type=code&client_id=kestrova-app&redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
    EXPECT_TRUE(u->consulta->ends_with("&code_challenge_method=S256"));
    auto p = base::url::pares(*u->consulta);
    auto valor = [&](const std::string& k) {
      for (auto& [a, b] : p)
        if (a == k) return b;
      return std::string();
    };
    EXPECT_EQ(valor("state").size(), 22u);
    EXPECT_EQ(valor("nonce").size(), 22u);
    EXPECT_EQ(valor("scope"), "openid email profile offline_access");
    auto canje = al_token().back();
    EXPECT_EQ(canje.cabecera("Content-Type"), "application/x-www-form-urlencoded");
    ASSERT_EQ(canje.formulario.size(), 5u);
    EXPECT_EQ(canje.formulario[0], (std::pair<std::string, std::string>{"grant_type", "authorization_code"}));
    EXPECT_EQ(canje.campo("code"), "codigo-1");
    EXPECT_EQ(canje.campo("redirect_uri"), valor("redirect_uri"));
    EXPECT_EQ(sesion::desafio(canje.campo("code_verifier").value()), valor("code_challenge"));
    EXPECT_EQ(url.find(canje.campo("code_verifier").value()), std::string::npos);

    EXPECT_EQ(app.llamar("sesion_actual").valor, kPersonaAna);
  }
  // A new process renews from the stored token.
  AppDePrueba otra;
  panel.olvidar_peticiones();
  EXPECT_EQ(otra.llamar("sesion_actual").valor, kPersonaAna);
  ASSERT_EQ(al_token().size(), 1u);
  EXPECT_EQ(al_token()[0].cuerpo,
            "grant_type=refresh_token&refresh_token=refresco-authorization_code&client_id=kestrova-app");
  EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), "refresco-refresh_token");
}

TEST_F(Sesion, SignInFailures) {
  {  // another nonce: refused, nothing stored
    panel_con_nonce("otro");
    AppDePrueba app;
    auto r = entrar(app, {{"textos", kTextos}, {"otraCuenta", true}});
    EXPECT_EQ(r.valor["kind"], "unauthorized");
    EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), std::nullopt);
    EXPECT_TRUE(app.ops("abrir_url").back()["url"].get<std::string>().ends_with("&prompt=login"));
    EXPECT_EQ(app.llamar("sesion_actual").valor, nullptr);
  }
  {  // cancelled during the wait: the port closes
    AppDePrueba app;
    auto r = app.empezar("login_kestrova", {{"textos", kTextos}, {"otraCuenta", nullptr}});
    ASSERT_TRUE(app->esperar([&] { return !app.ops("abrir_url").empty(); }));
    ASSERT_TRUE(app->esperar([&] { return app->estado<kestrova::Sesion>().cancelacion.esperando() == 1; }));
    EXPECT_EQ(app.llamar("cancelar_login").valor, nullptr);
    EXPECT_EQ(app.esperar(r).valor["kind"], "cancelado");
    auto u = base::url::analizar(app.ops("abrir_url").back()["url"].get<std::string>());
    std::string redirect;
    for (auto& [k, v] : base::url::pares(*u->consulta))
      if (k == "redirect_uri") redirect = v;
    EXPECT_NE(navegar(redirect + "?state=x&code=y").find("Failed to connect"), std::string::npos);
    // Not remembered: the next sign-in waits normally, here until its 300 s pass.
    auto t = app.empezar("login_kestrova", {{"textos", kTextos}});
    ASSERT_TRUE(app->esperar([&] { return app.ops("abrir_url").size() == 2 && app->temporizadores() == 1; }));
    app->avanzar(std::chrono::seconds(299));
    EXPECT_FALSE(t->has_value());
    app->avanzar(std::chrono::seconds(1));
    auto fin = app.esperar(t);
    EXPECT_EQ(fin.valor, Json({{"kind", "timeout"}, {"message", "se agotó la espera tras 300000 ms"}}));
  }
  {  // a panel base URL that does not parse stops before any browser opens
    prueba::Entorno mala{"KESTROVA_PANEL_URL", "https://[mal"};
    AppDePrueba app;
    auto r = app.llamar("login_kestrova", {{"textos", kTextos}});
    EXPECT_EQ(r.valor["message"].get<std::string>().rfind("error interno: url del panel: ", 0), 0u) << r.valor.dump();
    EXPECT_TRUE(app.ops("abrir_url").empty());
  }
  {  // the bridge's own error for the texts
    AppDePrueba app;
    auto r = app.llamar("login_kestrova", {{"textos", {{"titulo", "a"}, {"cuerpo", "b"}}}});
    EXPECT_EQ(r.valor, Json("invalid args `textos` for command `login_kestrova`: missing field `error`"));
  }
}

TEST_F(Sesion, TokenEndpointAnswers) {
  AppDePrueba app;
  struct Caso {
    Guion guion;
    std::string kind, message;  // an empty message is not compared
  };
  const std::vector<Caso> casos = {
      {Guion::texto("no", 401), "unauthorized", "hace falta volver a entrar"},
      {Guion::texto("no", 400), "unauthorized", "hace falta volver a entrar"},
      {Guion::texto("prohibido \"x\"", 403), "panel", "el panel respondió 403: prohibido \"x\""},
      {Guion::texto("", 502), "panel", "el panel respondió 502: "},
      {Guion::texto("<html>", 200), "red", ""},
      {Guion::json(Json{{"access_token", "a"}}), "red", ""},
  };
  for (const auto& c : casos) {
    panel.responder("POST", "/api/oidc/token", c.guion);
    auto tarea = [](shell::App& a) -> asio::awaitable<Json> {
      base::url::Pares form{{"grant_type", "refresh_token"}};
      auto r = co_await sesion::pedir_tokens(a, std::move(form));
      co_return r ? Json("ok") : r.error().objeto();
    };
    const Json fuera = prueba::correr(app.app(), tarea(app.app()));
    EXPECT_EQ(fuera["kind"], c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(fuera["message"], c.message);
    }
  }
}

// Activates a session through a renewal from a stored token; answers the token requests made.
std::size_t activar_por_renovacion(AppDePrueba& app, prueba::PanelDePrueba& panel, Json expires_in) {
  EXPECT_TRUE(llavero::escribir(prueba::llavero_real(), "panel-refresh", "con espacio"));
  panel.responder("POST", "/api/oidc/token", Guion::json(tokens(kAna, std::nullopt, expires_in)));
  EXPECT_EQ(app.llamar("sesion_actual").valor, kPersonaAna);
  return panel.peticiones("/api/oidc/token").size();
}

// Asks for an access token; answers the requests made meanwhile.
std::size_t pedir_testigo(AppDePrueba& app, prueba::PanelDePrueba& panel) {
  const auto antes = panel.peticiones("/api/oidc/token").size();
  auto tarea = [](shell::App& a, std::shared_ptr<std::atomic<bool>> hecho) -> asio::awaitable<void> {
    (void)co_await sesion::testigo_de_acceso(a);
    *hecho = true;
  };
  auto hecho = std::make_shared<std::atomic<bool>>(false);
  app->lanzar(tarea(app.app(), hecho));
  EXPECT_TRUE(app->esperar([&] { return hecho->load(); }));
  return panel.peticiones("/api/oidc/token").size() - antes;
}

TEST_F(Sesion, AccessTokensRenewWithThirtySecondsLeft) {
  struct Caso {
    Json expires_in;
    int segundos_sin_renovar;
  };
  for (const Caso& c : {Caso{60, 29}, Caso{nullptr, 569}, Caso{0, -1}}) {
    AppDePrueba app;
    ASSERT_EQ(activar_por_renovacion(app, panel, c.expires_in), 1u);
    EXPECT_EQ(panel.peticiones("/api/oidc/token")[0].cuerpo,
              "grant_type=refresh_token&refresh_token=con+espacio&client_id=kestrova-app");
    if (c.segundos_sin_renovar >= 0) {
      app->avanzar(std::chrono::seconds(c.segundos_sin_renovar));
      EXPECT_EQ(pedir_testigo(app, panel), 0u) << c.expires_in;
      app->avanzar(std::chrono::seconds(1));
    }
    EXPECT_EQ(pedir_testigo(app, panel), 1u) << c.expires_in;
    panel.olvidar_peticiones();
  }
}

TEST_F(Sesion, RefusedAndFailedRenewals) {
  AppDePrueba app;
  // Nothing stored: null and unauthorized, without a request.
  EXPECT_EQ(app.llamar("sesion_actual").valor, nullptr);
  EXPECT_EQ(pedir_testigo(app, panel), 0u);
  // 500 keeps the token.
  ASSERT_TRUE(llavero::escribir(prueba::llavero_real(), "panel-refresh", "r1"));
  panel.responder("POST", "/api/oidc/token", Guion::texto("caído", 500));
  EXPECT_EQ(app.llamar("sesion_actual").valor["message"], "el panel respondió 500: caído");
  EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), "r1");
  // 401 deletes it; the next call makes no request.
  panel.responder("POST", "/api/oidc/token", Guion::texto("", 401));
  EXPECT_EQ(app.llamar("sesion_actual").valor, nullptr);
  EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), std::nullopt);
  panel.olvidar_peticiones();
  EXPECT_EQ(app.llamar("sesion_actual").valor, nullptr);
  EXPECT_TRUE(al_token().empty());
}

TEST_F(Sesion, ConcurrentStaleTokensRenewOnce) {
  AppDePrueba app;
  ASSERT_EQ(activar_por_renovacion(app, panel, 0), 1u);
  Guion lento = Guion::json(tokens(kAna, "nuevo", 3600));
  lento.espera = std::chrono::milliseconds(300);
  panel.responder("POST", "/api/oidc/token", lento);
  panel.olvidar_peticiones();
  auto tarea = [](shell::App& a, std::shared_ptr<std::atomic<int>> hechos) -> asio::awaitable<void> {
    auto t = co_await sesion::testigo_de_acceso(a);
    if (t) ++*hechos;
  };
  auto hechos = std::make_shared<std::atomic<int>>(0);
  app->lanzar(tarea(app.app(), hechos));
  app->lanzar(tarea(app.app(), hechos));
  ASSERT_TRUE(app->esperar([&] { return hechos->load() == 2; }));
  EXPECT_EQ(al_token().size(), 1u);
  EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), "nuevo");
}

TEST_F(Sesion, SignOutAndTheLockAtOpening) {
  AppDePrueba app;
  ASSERT_EQ(activar_por_renovacion(app, panel, 3600), 1u);
  EXPECT_EQ(app.llamar("bloqueo_estado").valor, Json({{"disponible", false}, {"activo", false}}));
  ASSERT_TRUE(llavero::escribir(prueba::llavero_real(), "bloqueo-al-abrir", "1"));
  EXPECT_EQ(app.llamar("bloqueo_estado").valor, Json({{"disponible", false}, {"activo", true}}));
  for (bool activar : {true, false}) {
    auto r = app.llamar("fijar_bloqueo", {{"activar", activar}, {"mensaje", "Desbloquear"}});
    EXPECT_EQ(r.valor["kind"], "sin_verificacion");
  }
  EXPECT_EQ(llavero::leer(prueba::llavero_real(), "bloqueo-al-abrir").value(), "1");

  app->limpiar_registro();
  EXPECT_EQ(app.llamar("cerrar_sesion").valor, nullptr);
  EXPECT_EQ(app.ops("vista_borrar_datos").size(), 1u);
  EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), std::nullopt);
  EXPECT_EQ(app.llamar("sesion_actual").valor, nullptr);
  // Unlocking with nothing to renew answers null.
  EXPECT_EQ(app.llamar("desbloquear", {{"mensaje", "Abrir Kestrova"}}).valor, nullptr);
}

// A sign-out while a renewal waits for the panel wins: the renewed token is not stored and the session
// stays closed (a later start must not find the person signed in).
TEST_F(Sesion, ASignOutDuringARenewalStaysSignedOut) {
  AppDePrueba app;
  ASSERT_TRUE(llavero::escribir(prueba::llavero_real(), "panel-refresh", "guardado"));
  Guion lento = Guion::json(tokens(kAna, "rotado", 3600));
  lento.espera = std::chrono::milliseconds(800);
  panel.responder("POST", "/api/oidc/token", lento);
  auto renovacion = app.empezar("sesion_actual");
  ASSERT_TRUE(app->esperar([&] { return !al_token().empty(); }));
  EXPECT_EQ(app.llamar("cerrar_sesion").valor, nullptr);
  EXPECT_EQ(app.esperar(renovacion).valor, nullptr);
  EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), std::nullopt);
  panel.olvidar_peticiones();
  EXPECT_EQ(app.llamar("sesion_actual").valor, nullptr);
  EXPECT_TRUE(al_token().empty());
}

// The real keychain with its deletions held until `soltar`: a sign-out stays under way meanwhile.
class LlaveroRetenido final : public shell::Llavero {
 public:
  shell::Res<std::optional<std::string>> leer(const std::string& s, const std::string& c) override {
    return prueba::llavero_real().leer(s, c);
  }
  shell::Res<> escribir(const std::string& s, const std::string& c, const std::string& v) override {
    return prueba::llavero_real().escribir(s, c, v);
  }
  shell::Res<> borrar(const std::string& s, const std::string& c) override {
    std::unique_lock lock(m_);
    borrando_ = true;
    cv_.wait(lock, [&] { return suelto_; });
    lock.unlock();
    return prueba::llavero_real().borrar(s, c);
  }
  bool borrando() {
    std::lock_guard lock(m_);
    return borrando_;
  }
  void soltar() {
    std::lock_guard lock(m_);
    suelto_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool borrando_ = false, suelto_ = false;
};

// A renewal asked while a sign-out deletes the stored token (a product view opening as the person signs
// out) renews nothing: it must not read the token being deleted and store the rotated one after it.
TEST_F(Sesion, ARenewalDuringASignOutStaysSignedOut) {
  auto retenido = std::make_shared<LlaveroRetenido>();
  prueba::llavero_de_las_apps(retenido);
  AppDePrueba app;
  ASSERT_TRUE(llavero::escribir(prueba::llavero_real(), "panel-refresh", "guardado"));
  panel.responder("POST", "/api/oidc/token", Guion::json(tokens(kAna, "rotado", 3600)));
  auto salida = app.empezar("cerrar_sesion");
  ASSERT_TRUE(app->esperar([&] { return retenido->borrando(); }));
  auto renovacion = app.empezar("sesion_actual");
  // Time for a renewal that does not wait for the sign-out to reach the panel.
  app->esperar([&] { return !al_token().empty(); }, std::chrono::milliseconds(1500));
  retenido->soltar();
  EXPECT_EQ(app.esperar(salida).valor, nullptr);
  EXPECT_EQ(app.esperar(renovacion).valor, nullptr);
  EXPECT_TRUE(al_token().empty());
  EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), std::nullopt);
}

// The panel's account-deleted signal: a whole local sign-out, then the event, then no session.
TEST_F(Sesion, DeletedAccountSignsOutThenTells) {
  AppDePrueba app;
  ASSERT_EQ(activar_por_renovacion(app, panel, 3600), 1u);
  shell::EspecVista vista;
  vista.etiqueta = "producto-cuenta-eliminar";
  vista.url = "https://panel.kestrova.com/eliminar-cuenta";
  ASSERT_TRUE(app->crear_vista("main", vista));
  app->limpiar_registro();

  app->lanzar(kestrova::navegacion::atender_cuenta_eliminada(app.app()));
  ASSERT_TRUE(app->esperar([&] { return !app.eventos("cuenta-eliminada").empty(); }));
  std::vector<std::string> pasos;
  for (const auto& j : app->registro()) pasos.push_back(j.contains("op") ? j["op"] : j["evento"]);
  EXPECT_EQ(pasos, (std::vector<std::string>{"vista_cerrar", "vista_borrar_datos", "cuenta-eliminada"}));
  EXPECT_EQ(app.eventos("cuenta-eliminada")[0],
            Json({{"evento", "cuenta-eliminada"}, {"carga", nullptr}, {"a", "todas"}}));
  EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), std::nullopt);
  EXPECT_EQ(app.llamar("sesion_actual").valor, nullptr);
}

// The panel failing in three ways on each road that reaches it: the answer the command gives, and what
// was there before is still there afterwards.
TEST_F(Sesion, PanelFaultsOnEveryRoad) {
  enum class Fallo { Cortada, Lenta, Caida };
  // A good answer dropped after a few body bytes, the same answer late (head and body 1.5 s each, inside
  // every limit), or a 503.
  auto estropear = [](Guion g, Fallo f) {
    switch (f) {
      case Fallo::Cortada: g.cortar_tras = 5; break;
      case Fallo::Lenta:
        g.espera = std::chrono::milliseconds(1500);
        g.espera_cuerpo = std::chrono::milliseconds(1500);
        break;
      case Fallo::Caida: g = Guion::texto("en mantenimiento", 503); break;
    }
    return g;
  };
  const kestrova::Producto crm{"crm", "CRM", "https://crm.example/inicio", std::nullopt, std::nullopt};
  struct Caso {
    const char* camino;
    Fallo fallo;
    std::string kind;  // empty: the command succeeds
  };
  const std::vector<Caso> casos = {
      {"sign-in", Fallo::Cortada, "red"},
      {"sign-in", Fallo::Lenta, ""},
      {"sign-in", Fallo::Caida, "panel"},
      {"renewal", Fallo::Cortada, "red"},
      {"renewal", Fallo::Lenta, ""},
      {"renewal", Fallo::Caida, "panel"},
      {"product list", Fallo::Cortada, "red"},
      {"product list", Fallo::Lenta, ""},
      {"product list", Fallo::Caida, "panel"},
      {"ticket", Fallo::Cortada, ""},
      {"ticket", Fallo::Lenta, ""},
      {"ticket", Fallo::Caida, ""},
  };
  for (const auto& c : casos) {
    const std::string camino = c.camino;
    SCOPED_TRACE(camino + " " + std::to_string(static_cast<int>(c.fallo)));
    ASSERT_TRUE(llavero::borrar(prueba::llavero_real(), "panel-refresh"));
    panel.olvidar_peticiones();
    AppDePrueba app;
    const bool falla = !c.kind.empty();
    if (camino == "sign-in") {
      panel.manejar("POST", "/api/oidc/token", [this, &c, estropear](const PeticionRecibida&) {
        Json claims = kAna;
        claims["nonce"] = nonce();
        return estropear(Guion::json(tokens(claims, "nuevo", 3600)), c.fallo);
      });
      auto r = entrar(app);
      EXPECT_EQ(r.ok, !falla) << r.valor.dump();
      if (falla) {
        EXPECT_EQ(r.valor["kind"], c.kind) << r.valor.dump();
        EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), std::nullopt);
      } else {
        EXPECT_EQ(r.valor, kPersonaAna);
        EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), "nuevo");
      }
      continue;
    }
    // The other roads start from a stored refresh token and a session renewed from it.
    ASSERT_TRUE(llavero::escribir(prueba::llavero_real(), "panel-refresh", "guardado"));
    const Guion bueno = Guion::json(tokens(kAna, "rotado", 3600));
    if (camino == "renewal") {
      panel.responder("POST", "/api/oidc/token", estropear(bueno, c.fallo));
      auto r = app.llamar("sesion_actual");
      EXPECT_EQ(r.ok, !falla) << r.valor.dump();
      if (falla) {
        EXPECT_EQ(r.valor["kind"], c.kind) << r.valor.dump();
        EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), "guardado");  // kept for the next try
      } else {
        EXPECT_EQ(r.valor, kPersonaAna);
        EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), "rotado");
      }
      continue;
    }
    panel.responder("POST", "/api/oidc/token", bueno);
    ASSERT_EQ(app.llamar("sesion_actual").valor, kPersonaAna);
    const Guion lista =
        Guion::json({{"productos", {{{"clave", "crm"}, {"nombre", "CRM"}, {"url", "https://crm.example/inicio"}}}}});
    if (camino == "product list") {
      panel.responder("GET", "/api/oidc/productos", lista);
      ASSERT_TRUE(app.llamar("productos_de_la_persona").ok);
      panel.responder("GET", "/api/oidc/productos", estropear(lista, c.fallo));
      auto r = app.llamar("productos_de_la_persona");
      EXPECT_EQ(r.ok, !falla) << r.valor.dump();
      if (falla) {
        EXPECT_EQ(r.valor["kind"], c.kind) << r.valor.dump();
      }
      // The list read before is still the one held.
      auto p = prueba::correr(app.app(), kestrova::productos::buscar(app->estado<kestrova::Productos>(), "crm"));
      EXPECT_TRUE(p) << p.error().mensaje();
    } else {
      panel.responder("POST", "/api/oidc/ticket", estropear(Guion::json({{"ticket", "t1"}}), c.fallo));
      auto r = prueba::correr(app.app(), kestrova::productos::destino(app.app(), crm));
      ASSERT_TRUE(r) << r.error().mensaje();
      // Without a ticket the view opens on the product's own URL.
      if (c.fallo == Fallo::Lenta)
        EXPECT_EQ(base::url::pares(*r->consulta),
                  (base::url::Pares{{"ticket", "t1"}, {"volver", "https://crm.example/inicio"}}));
      else
        EXPECT_EQ(r->texto, crm.url);
    }
    EXPECT_EQ(app.llamar("sesion_actual").valor, kPersonaAna);
  }
}

const Json kBea = {{"email", "bea@kestrova.com"}, {"name", "Bea"}};
const Json kPersonaBea = {{"email", "bea@kestrova.com"}, {"nombre", "Bea"}};

// Another account signs in and the panel gives it no refresh token: the one stored for the account before
// is forgotten, so the next start signs nobody in. A renewal without one keeps the stored token.
TEST_F(Sesion, ASignInWithoutARefreshTokenForgetsTheStoredOne) {
  panel.manejar("POST", "/api/oidc/token", [this](const PeticionRecibida& p) {
    if (p.campo("grant_type") == "refresh_token") return Guion::json(tokens(kAna, std::nullopt, 3600));
    Json claims = kBea;
    claims["nonce"] = nonce();
    return Guion::json(tokens(claims, std::nullopt, 3600));
  });
  ASSERT_TRUE(llavero::escribir(prueba::llavero_real(), "panel-refresh", "r-ana"));
  {
    AppDePrueba app;
    ASSERT_EQ(app.llamar("sesion_actual").valor, kPersonaAna);
    EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), "r-ana");
    ASSERT_EQ(entrar(app).valor, kPersonaBea);
    EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), std::nullopt);
    EXPECT_EQ(app.llamar("sesion_actual").valor, kPersonaBea);
  }
  panel.olvidar_peticiones();
  AppDePrueba otra;
  EXPECT_EQ(otra.llamar("sesion_actual").valor, nullptr);
  EXPECT_TRUE(al_token().empty());
}

// A sign-in while a renewal of the session before it waits for the panel: the renewal, refused or
// answered, neither stores, deletes nor activates anything. The new session keeps its own refresh token
// (and renews from it once its lifetime is over), or none when the panel gave it none.
TEST_F(Sesion, ASignInDuringARenewalOvertakesIt) {
  struct Caso {
    const char* nombre;
    Guion renovada;                      // the panel's answer to the renewal, held until the sign-in is done
    std::optional<std::string> segunda;  // the second sign-in's refresh token
  };
  const std::vector<Caso> casos = {
      {"refused", Guion::texto("", 401), "r2"},
      {"renewed", Guion::json(tokens(kAna, "rotado", 3600)), "r2"},
      {"refused, no token", Guion::texto("", 401), std::nullopt},
      {"renewed, no token", Guion::json(tokens(kAna, "rotado", 3600)), std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ASSERT_TRUE(llavero::borrar(prueba::llavero_real(), "panel-refresh"));
    panel.olvidar_peticiones();
    std::mutex m;
    std::condition_variable cv;
    bool soltar = false;
    int entradas = 0;
    panel.manejar("POST", "/api/oidc/token", [&](const PeticionRecibida& p) {
      if (p.campo("grant_type") == "refresh_token") {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return soltar; });
        return c.renovada;
      }
      // The first sign-in's token expires at once; the second's lasts an hour.
      const bool primera = entradas++ == 0;
      Json claims = primera ? kAna : kBea;
      claims["nonce"] = nonce();
      return Guion::json(tokens(claims, primera ? std::optional<std::string>("r1") : c.segunda, primera ? 0 : 3600));
    });
    AppDePrueba app;
    ASSERT_EQ(entrar(app).valor, kPersonaAna);

    auto hecho = std::make_shared<std::atomic<bool>>(false);
    auto tarea = [](shell::App& a, std::shared_ptr<std::atomic<bool>> h) -> asio::awaitable<void> {
      (void)co_await sesion::testigo_de_acceso(a);
      *h = true;
    };
    app->lanzar(tarea(app.app(), hecho));
    ASSERT_TRUE(panel.esperar_peticiones(3));  // authorize, code exchange, renewal
    ASSERT_EQ(entrar(app).valor, kPersonaBea);
    {
      std::lock_guard lock(m);
      soltar = true;
    }
    cv.notify_all();
    ASSERT_TRUE(app->esperar([&] { return hecho->load(); }));

    EXPECT_EQ(llavero::leer(prueba::llavero_real(), "panel-refresh").value(), c.segunda);
    EXPECT_EQ(app.llamar("sesion_actual").valor, kPersonaBea);
    panel.olvidar_peticiones();
    app->avanzar(std::chrono::seconds(3600));
    EXPECT_EQ(pedir_testigo(app, panel), c.segunda ? 1u : 0u);
    if (c.segunda) {
      ASSERT_EQ(al_token().size(), 1u);
      EXPECT_EQ(al_token()[0].campo("refresh_token"), *c.segunda);
    }
  }
}

struct SesionLlaveroBloqueado : Sesion {};

TEST_F(SesionLlaveroBloqueado, SignOutStillEndsTheSession) {
  AppDePrueba app;
  ASSERT_EQ(activar_por_renovacion(app, panel, 3600), 1u);
  GError* e = nullptr;
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &e);
  ASSERT_TRUE(s);
  GList* l = secret_service_get_collections(s);
  ASSERT_GE(secret_service_lock_sync(s, l, nullptr, nullptr, nullptr), 1);
  g_list_free_full(l, g_object_unref);
  g_object_unref(s);

  auto r = app.llamar("cerrar_sesion");
  EXPECT_EQ(r.valor["kind"], "interno");
  EXPECT_EQ(r.valor["message"].get<std::string>().rfind("error interno: llavero: ", 0), 0u);
  // No active session is left; the renewal then meets the locked keychain.
  EXPECT_EQ(app.llamar("sesion_actual").valor["kind"], "interno");
}

// The keyring's daemon ends while a session is open (run alone, as it kills its private daemon; D-Bus may
// start a new one, which finds the keyring locked).
struct SesionLlaveroPerdido : Sesion {
  static void matar_el_llavero() {
    FILE* f = popen(
        "dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / "
        "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets",
        "r");
    ASSERT_TRUE(f);
    unsigned pid = 0;
    ASSERT_EQ(std::fscanf(f, " uint32 %u", &pid), 1);
    pclose(f);
    ASSERT_GT(pid, 1u);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    for (int i = 0; i < 100 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

TEST_F(SesionLlaveroPerdido, TheOpenSessionCarriesOnAndKeychainStepsFailClearly) {
  AppDePrueba app;
  ASSERT_EQ(activar_por_renovacion(app, panel, 3600), 1u);
  panel.responder(
      "GET", "/api/oidc/productos",
      Guion::json({{"productos", {{{"clave", "crm"}, {"nombre", "CRM"}, {"url", "https://crm.example/"}}}}}));
  matar_el_llavero();

  // The access token in memory goes on serving the panel.
  EXPECT_TRUE(app.llamar("productos_de_la_persona").ok);
  EXPECT_EQ(app.llamar("sesion_actual").valor, kPersonaAna);
  // Once it is stale the renewal needs the keychain: a clear error, no request, nothing crashes.
  app->avanzar(std::chrono::seconds(3600));
  panel.olvidar_peticiones();
  auto llavero_falla = [](const prueba::Respuesta& r) {
    return !r.ok && r.valor["kind"] == "interno" &&
           r.valor["message"].get<std::string>().rfind("error interno: llavero: ", 0) == 0;
  };
  auto lista = app.llamar("productos_de_la_persona");
  EXPECT_TRUE(llavero_falla(lista)) << lista.valor.dump();
  EXPECT_TRUE(al_token().empty());
  // Signing out still ends the session here, and says the keychain failed.
  auto salida = app.llamar("cerrar_sesion");
  EXPECT_TRUE(llavero_falla(salida)) << salida.valor.dump();
  // A sign-in whose token cannot be stored fails and leaves no session.
  panel_con_nonce();
  auto entrada = entrar(app);
  EXPECT_TRUE(llavero_falla(entrada)) << entrada.valor.dump();
  auto despues = app.llamar("sesion_actual");
  EXPECT_TRUE(despues.valor.is_null() || llavero_falla(despues)) << despues.valor.dump();
}

}  // namespace
