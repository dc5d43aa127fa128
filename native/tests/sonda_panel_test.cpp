// kestrova-sonda against the standalone test panel (kestrova-panel-de-prueba) as two child processes:
// the public lists with their cache on the driver's clock, and the product list after a real sign-in.
#include "apoyo.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

using prueba::Sonda;
using shell::Json;

namespace {

// The standalone panel as a child: started with a script, its base URL and authority read from its first line.
class PanelIndependiente {
 public:
  // Writes the script to guion.json in the folder and starts the panel with its stdout sent into a
  // pipe. It then waits up to 20 seconds for the first line, a JSON object whose "url" and "ca"
  // fields it keeps. Any failure along the way throws.
  PanelIndependiente(const std::string& carpeta, const Json& guion) {
    const std::string archivo = carpeta + "/guion.json";
    prueba::escribir_archivo(archivo, guion.dump());
    int p[2];
    // O_CLOEXEC keeps both pipe ends out of other children. The dup2 onto descriptor 1 still gives
    // the panel its stdout, because dup2 clears the close-on-exec flag on the new descriptor.
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, p[1], 1);
    std::string programa = KESTROVA_PANEL_DE_PRUEBA, certs = carpeta + "/certificados";
    std::string a1 = "--guion", a2 = "--certificados";
    // argv points into the local strings, which outlive the posix_spawn call. const_cast is needed
    // only because argv entries are char* while c_str() returns const char*.
    char* argv[] = {programa.data(), a1.data(), const_cast<char*>(archivo.c_str()), a2.data(), certs.data(), nullptr};
    if (posix_spawn(&pid_, programa.c_str(), &acciones, nullptr, argv, environ) != 0)
      throw std::runtime_error("could not start " + programa);
    posix_spawn_file_actions_destroy(&acciones);
    // Once the parent closes its write end, the panel holds the only writer, so read() sees end of
    // file when the panel exits instead of blocking forever.
    close(p[1]);
    salida_ = p[0];
    // The panel's first line is its handshake. Later lines are request logs, which rutas() reads.
    auto linea = leer_linea(std::chrono::seconds(20));
    if (!linea) throw std::runtime_error("the test panel said nothing");
    Json j = Json::parse(*linea);
    url_ = j["url"];
    ca_ = j["ca"];
  }
  // SIGTERM and then waitpid reap the child, so no zombie is left. The read end is closed only
  // after the panel is gone.
  ~PanelIndependiente() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(salida_);
  }
  const std::string& url() const { return url_; }
  const std::string& ca() const { return ca_; }

  // The paths of the requests it has logged so far.
  std::vector<std::string> rutas() {
    while (auto l = leer_linea(std::chrono::milliseconds(200))) {
      Json j = Json::parse(*l, nullptr, false);
      if (j.contains("peticion")) rutas_.push_back(j["peticion"]["ruta"]);
    }
    return rutas_;
  }
  // Counts exact path matches across the whole log, so two catalogue fetches give 2.
  std::size_t cuantas(const std::string& ruta) {
    auto r = rutas();
    return static_cast<std::size_t>(std::count(r.begin(), r.end(), ruta));
  }

 private:
  // Returns the first complete line already buffered, or reads more until the deadline. The
  // remaining time is recomputed on each pass, so several partial reads share one limit. It gives
  // nullopt on timeout, poll failure, end of file or read error, and a partial trailing line stays
  // buffered for the next call.
  std::optional<std::string> leer_linea(std::chrono::milliseconds limite) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (true) {
      if (auto n = pendiente_.find('\n'); n != std::string::npos) {
        std::string l = pendiente_.substr(0, n);
        pendiente_.erase(0, n + 1);
        return l;
      }
      auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
      if (resto.count() <= 0) return std::nullopt;
      pollfd f{salida_, POLLIN, 0};
      if (poll(&f, 1, static_cast<int>(resto.count())) <= 0) return std::nullopt;
      char b[4096];
      ssize_t n = read(salida_, b, sizeof b);
      if (n <= 0) return std::nullopt;
      pendiente_.append(b, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int salida_ = -1;
  std::string pendiente_, url_, ca_;
  std::vector<std::string> rutas_;
};

// Each test gets its own temporary folder, used as home unless another one is given.
struct SondaConPanel : ::testing::Test {
  prueba::CarpetaTemporal hogar;

  // Points HOME and every XDG directory under h, and points the panel URL, the solutions URL (with
  // a trailing slash) and the CA file at this panel.
  std::map<std::string, std::optional<std::string>> entorno(const PanelIndependiente& panel,
                                                            std::optional<std::string> otro_hogar = std::nullopt) {
    const std::string h = otro_hogar.value_or(hogar.ruta());
    std::filesystem::create_directories(h + "/run");
    // The runtime directory is made accessible only to its owner, as the XDG base directory rules
    // expect of it.
    std::filesystem::permissions(h + "/run", std::filesystem::perms::owner_all);
    return {{"HOME", h},
            {"XDG_CONFIG_HOME", h + "/config"},
            {"XDG_DATA_HOME", h + "/data"},
            {"XDG_STATE_HOME", h + "/state"},
            {"XDG_RUNTIME_DIR", h + "/run"},
            {"KESTROVA_PANEL_URL", panel.url()},
            {"KESTROVA_SOLUCIONES_URL", panel.url() + "/"},
            {"SSL_CERT_FILE", panel.ca()}};
  }
};

// The scripted HTML answer applies once ("veces": 1). The first call therefore gets an empty list,
// and the second fetches again and gets the three default entries. A count of 2 proves the failed
// fetch was not cached.
TEST_F(SondaConPanel, FailedFetchesAnswerEmptyListsAndAreNotCached) {
  // The first catalogue answer is HTML; the solutions list is an object, never a list.
  PanelIndependiente panel(hogar.ruta(), Json::parse(R"({
    "respuestas": {"/api/publico/catalogo": {"estado": 200, "tipo": "text/html", "cuerpo": "<p>hoy no</p>", "veces": 1}},
    "soluciones": {"no": "es una lista"}
  })"));
  Sonda s(entorno(panel));
  EXPECT_EQ(s.invocar("catalogo_publico")->at("ok"), Json::array());
  EXPECT_EQ(s.invocar("catalogo_publico")->at("ok").size(), 3u);
  EXPECT_EQ(panel.cuantas("/api/publico/catalogo"), 2u);
  // A solutions answer that is an object yields an empty list after exactly one request.
  EXPECT_EQ(s.invocar("soluciones_publicas")->at("ok"), Json::array());
  EXPECT_EQ(panel.cuantas("/api/publico/soluciones"), 1u);
}

// An empty script makes the panel serve its default lists: three catalogue entries and two
// solutions.
TEST_F(SondaConPanel, DefaultListsAndTheCacheEdge) {
  PanelIndependiente panel(hogar.ruta(), Json::object());
  Sonda s(entorno(panel));
  auto c = s.invocar("catalogo_publico");
  ASSERT_TRUE(c && c->contains("ok")) << c->dump();
  ASSERT_EQ(c->at("ok").size(), 3u);
  EXPECT_EQ(c->at("ok")[0], Json::parse(R"({"clave": "crm", "nombre": "CRM",
                                             "resumen": "Clientes, oportunidades y ventas."})"));
  EXPECT_EQ(s.invocar("soluciones_publicas")->at("ok"),
            Json::parse(R"([{"id": "tienda_online", "nombre": "Tienda online"},
                            {"id": "despacho", "nombre": "Despacho profesional"}])"));

  // Advances the driver's simulated clock and waits for its acknowledgement. An ASSERT failure
  // inside the lambda only leaves the lambda.
  auto reloj = [&](uint64_t ms) {
    s.enviar(Json{{"id", "reloj"}, {"simular", "reloj"}, {"avanzar_ms", ms}});
    ASSERT_TRUE(s.esperar_id("reloj"));
  };
  // At 599,999 ms after the first fetch the catalogue is still cached, so the count stays at 1.
  // One more millisecond reaches 600,000 and forces a second request.
  reloj(599'999);
  EXPECT_EQ(s.invocar("catalogo_publico")->at("ok"), c->at("ok"));
  EXPECT_EQ(panel.cuantas("/api/publico/catalogo"), 1u);
  reloj(1);
  EXPECT_EQ(s.invocar("catalogo_publico")->at("ok"), c->at("ok"));
  EXPECT_EQ(panel.cuantas("/api/publico/catalogo"), 2u);
  EXPECT_EQ(panel.cuantas("/api/publico/soluciones"), 1u);
}

// A thousand asynchronous calls written at once, before any answer is read: every one is answered once,
// with its own result, and the driver goes on answering afterwards. The lists are fetched first, so that
// their answers do not depend on how fast this machine starts a few hundred paste tools.
TEST_F(SondaConPanel, AThousandOverlappingCallsAreAllAnswered) {
  PanelIndependiente panel(hogar.ruta(), Json::object());
  Sonda s(entorno(panel));
  // Simulates the clipboard: copying runs `true` and pasting runs `printf hola`, so every
  // clipboard read answers "hola".
  s.enviar(Json{{"id", "pp"}, {"simular", "portapapeles"}, {"copiar", {"true"}}, {"pegar", {"printf", "hola"}}});
  ASSERT_TRUE(s.esperar_id("pp"));
  ASSERT_EQ(s.invocar("catalogo_publico")->at("ok").size(), 3u);
  ASSERT_EQ(s.invocar("soluciones_publicas")->at("ok").size(), 2u);
  const char* nombres[] = {"catalogo_publico", "soluciones_publicas", "portapapeles_leer"};
  constexpr int kLlamadas = 1000;
  std::string lote;
  // Ids 0 to 999 cycle through the three commands by i % 3. For example, id 5 is portapapeles_leer
  // and must answer "hola", while id 3 is the catalogue and must answer three entries.
  for (int i = 0; i < kLlamadas; ++i) lote += Json{{"id", i}, {"invocar", nombres[i % 3]}}.dump() + "\n";
  lote.pop_back();
  s.enviar_texto(lote);

  std::vector<int> veces(kLlamadas, 0);
  int respondidas = 0;
  while (respondidas < kLlamadas) {
    auto l = s.leer(std::chrono::seconds(90));
    ASSERT_TRUE(l) << respondidas << " answered, then silence";
    // Messages without an integer id are not answers to the batch and are skipped.
    if (!l->contains("id") || !(*l)["id"].is_number_integer()) continue;
    const int id = (*l)["id"];
    ASSERT_TRUE(id >= 0 && id < kLlamadas) << l->dump();
    ++veces[id];
    ++respondidas;
    ASSERT_TRUE(l->contains("ok")) << l->dump();
    const Json& v = (*l)["ok"];
    switch (id % 3) {
      case 0: EXPECT_EQ(v.size(), 3u) << id; break;
      case 1: EXPECT_EQ(v.size(), 2u) << id; break;
      case 2: EXPECT_EQ(v, "hola") << id; break;
    }
  }
  // Exactly 1000 ids seen once means no call went unanswered and none was answered twice.
  EXPECT_EQ(std::count(veces.begin(), veces.end(), 1), kLlamadas);
  // Every later call was served from the lists' cache.
  EXPECT_EQ(panel.cuantas("/api/publico/catalogo"), 1u);
  EXPECT_EQ(panel.cuantas("/api/publico/soluciones"), 1u);
  // A fresh call after the burst checks that the driver still answers.
  auto despues = s.invocar("ajustes_leer");
  ASSERT_TRUE(despues && despues->contains("ok"));
}

// Token and product-list answers too large or too late, scripted through the panel's `respuestas`: past
// the bound is the network error without reading on, a refused answer past it has no text, and a body
// that does not come in time says it timed out. Each case has its own panel and driver, run side by side.
TEST_F(SondaConPanel, LargeAndLateAnswerBodies) {
  const Json tokens = {{"access_token", "a"},
                       {"id_token", "e30.eyJlbWFpbCI6ImFuYUBleGFtcGxlLmNvbSJ9.f"},  // {"email":"ana@example.com"}
                       {"expires_in", 3600}};
  const Json lista = {{"productos", Json::array()}};
  const std::string grande = "pasa de 4194304 bytes";
  // kind is the expected error kind, and texto must appear somewhere in the error message.
  struct Caso {
    const char* nombre;
    Json respuestas;
    const char* comando;
    std::string kind, texto;  // the message holds `texto`
  };
  // longitud_declarada announces a 300,000,000-byte body without sending it. The 4,194,305 spaces
  // are one byte past the 4,194,304 named in grande.
  const std::vector<Caso> casos = {
      {"token answer declared over the bound",
       {{"/api/oidc/token", {{"cuerpo", "{}"}, {"longitud_declarada", 300'000'000}}}},
       "sesion_actual",
       "red",
       grande},
      {"token answer over the bound",
       {{"/api/oidc/token", {{"cuerpo", std::string(4'194'305, ' ')}}}},
       "sesion_actual",
       "red",
       grande},
      {"refused token answer over the bound",
       {{"/api/oidc/token", {{"estado", 500}, {"cuerpo", "x"}, {"longitud_declarada", 300'000'000}}}},
       "sesion_actual",
       "panel",
       "el panel respondió 500: "},
      {"token answer late",
       {{"/api/oidc/token", {{"json", tokens}, {"espera_cuerpo_ms", 25'000}}}},
       "sesion_actual",
       "red",
       "timed out"},
      {"product list over the bound",
       {{"/api/oidc/token", {{"json", tokens}}},
        {"/api/oidc/productos", {{"cuerpo", "{}"}, {"longitud_declarada", 300'000'000}}}},
       "productos_de_la_persona",
       "red",
       grande},
      {"product list late",
       {{"/api/oidc/token", {{"json", tokens}}},
        {"/api/oidc/productos", {{"json", lista}, {"espera_cuerpo_ms", 25'000}}}},
       "productos_de_la_persona",
       "red",
       "timed out"},
  };
  // Members are destroyed in reverse order: driver, then panel, then folder. Both children
  // therefore stop before their folder goes.
  struct Curso {
    prueba::CarpetaTemporal carpeta;
    std::unique_ptr<PanelIndependiente> panel;
    std::unique_ptr<Sonda> sonda;
  };
  std::vector<std::unique_ptr<Curso>> cursos;
  // Every case is started before any is awaited, so the 25-second late bodies overlap instead of
  // adding up. The 40-second wait covers each of them.
  for (const auto& c : casos) {
    auto curso = std::make_unique<Curso>();
    curso->panel = std::make_unique<PanelIndependiente>(curso->carpeta.ruta(), Json{{"respuestas", c.respuestas}});
    curso->sonda = std::make_unique<Sonda>(entorno(*curso->panel, curso->carpeta.ruta() + "/hogar"));
    // The session renews from a stored refresh token.
    curso->sonda->enviar(Json{{"id", "ll"}, {"simular", "llavero"}, {"entradas", {{"panel-refresh", "r1"}}}});
    ASSERT_TRUE(curso->sonda->esperar_id("ll"));
    // The command is only sent here, and its answer is collected in the second loop.
    curso->sonda->enviar(Json{{"id", "c"}, {"invocar", c.comando}});
    cursos.push_back(std::move(curso));
  }
  for (std::size_t i = 0; i < casos.size(); ++i) {
    // Labels every failure below with the case's name.
    SCOPED_TRACE(casos[i].nombre);
    auto r = cursos[i]->sonda->esperar_id("c", std::chrono::seconds(40));
    ASSERT_TRUE(r && r->contains("error")) << (r ? r->dump() : "no answer");
    const Json& e = (*r)["error"];
    EXPECT_EQ(e["kind"], casos[i].kind) << e.dump();
    EXPECT_NE(e["message"].get<std::string>().find(casos[i].texto), std::string::npos) << e.dump();
  }
}

// Plays the system browser: follows the authorization page's redirects to the loopback receiver.
void navegar(const std::string& url, const std::string& ca) {
  // curl -L follows the redirects and the output is discarded. The single quotes assume neither
  // path contains a quote.
  std::string orden = "curl -sSL --max-time 20 --cacert '" + ca + "' '" + url + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(orden.c_str()), 0);
}

// The refresh token goes to the keychain: run inside the private keyring (ctest's `sonda-productos`).
TEST_F(SondaConPanel, ProductListAfterSigningIn) {
  // Skips unless the wrapper has set up the private keyring.
  if (!std::getenv("KESTROVA_LLAVERO_PRIVADO")) GTEST_SKIP() << "run through envoltura.sh";
  PanelIndependiente panel(hogar.ruta(), Json::parse(R"({"productos": [
      {"clave": "crm", "nombre": "CRM", "url": "{panel}/productos/crm/", "icono": null, "servicio": "ventas"},
      {"clave": "viejo", "nombre": "Viejo", "url": "http://viejo.example/"}]})"));
  Sonda s(entorno(panel));
  // Before any sign-in, the product list answers unauthorized.
  EXPECT_EQ(s.invocar("productos_de_la_persona")->at("error")["kind"], "unauthorized");

  const Json textos = {{"titulo", "Listo"}, {"cuerpo", "Vuelve a la app"}, {"error", "No se pudo"}};
  s.enviar(Json{{"id", "entrar"}, {"invocar", "login_kestrova"}, {"args", {{"textos", textos}}}});
  std::optional<std::string> url;
  // Reads up to 20 messages, looking for the driver's request to open a browser, and takes the URL
  // from it.
  for (int i = 0; i < 20 && !url; ++i) {
    auto l = s.leer();
    ASSERT_TRUE(l) << "no browser opened";
    if (l->value("op", "") == "abrir_url") url = (*l)["url"];
  }
  // The browser runs on its own thread because esperar_id blocks until the sign-in completes. That
  // only happens once the redirect reaches the loopback receiver.
  std::thread navegador([&] { navegar(*url, panel.ca()); });
  auto entrada = s.esperar_id("entrar", std::chrono::seconds(30));
  navegador.join();
  ASSERT_TRUE(entrada && entrada->contains("ok")) << entrada->dump();

  auto r = s.invocar("productos_de_la_persona");
  ASSERT_TRUE(r && r->contains("ok")) << r->dump();
  // Only the crm product is expected back, with {panel} replaced by the panel's URL; the
  // plain-http "viejo" entry is not.
  EXPECT_EQ(r->at("ok"), Json::parse(R"([{"clave": "crm", "nombre": "CRM", "url": ")" + panel.url() +
                                     R"(/productos/crm/", "icono": null, "servicio": "ventas"}])"));
}

}  // namespace
