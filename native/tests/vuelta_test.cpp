// The loopback receiver over real sockets.
#include "acceso/sesion.hpp"
#include "apoyo.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using kestrova::TextosDeVuelta;
using prueba::AppDePrueba;
using shell::Json;
namespace sesion = kestrova::sesion;

namespace {

int conectar(uint16_t puerto) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(puerto);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

void enviar(int s, std::string_view datos) {
  while (!datos.empty()) {
    ssize_t n = send(s, datos.data(), datos.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string leer_hasta_el_fin(int s) {
  std::string r;
  char b[4096];
  for (;;) {
    ssize_t n = recv(s, b, sizeof b, 0);
    if (n <= 0) break;
    r.append(b, static_cast<std::size_t>(n));
  }
  close(s);
  return r;
}

std::string pedir(uint16_t puerto, std::string_view peticion) {
  int s = conectar(puerto);
  if (s < 0) return "<refused>";
  enviar(s, peticion);
  return leer_hasta_el_fin(s);
}

const TextosDeVuelta kTextos{"Listo <ya>", "Vuelve a la app & sigue", "Algo falló \"mal\""};

// A receiver waiting on a loopback port in a runtime task.
struct Receptor {
  // The task's outcome, written once on a runtime thread.
  struct Fin {
    std::mutex mutex;
    std::optional<kestrova::Resultado<std::string>> valor;
  };
  AppDePrueba app;
  asio::ip::tcp::acceptor escucha{app->ejecutor(), {asio::ip::address_v4::loopback(), 0}};
  uint16_t puerto = escucha.local_endpoint().port();
  std::shared_ptr<Fin> fin = std::make_shared<Fin>();

  explicit Receptor(std::string estado = "S1") {
    auto tarea = [](shell::App& a, asio::ip::tcp::acceptor& e, std::string estado,
                    std::shared_ptr<Fin> f) -> asio::awaitable<void> {
      auto r = co_await sesion::esperar(a, e, estado, kTextos);
      std::lock_guard lock(f->mutex);
      f->valor = std::move(r);
    };
    app->lanzar(tarea(app.app(), escucha, std::move(estado), fin));
  }
  std::optional<kestrova::Resultado<std::string>> resultado() {
    std::lock_guard lock(fin->mutex);
    return fin->valor;
  }
  bool terminado() {
    return app->esperar([&] { return resultado().has_value(); }, std::chrono::seconds(5));
  }
};

std::string estado_de(const std::string& respuesta) { return respuesta.substr(0, respuesta.find("\r\n")); }

TEST(Vuelta, ServesUntilTheRightState) {
  Receptor r;
  struct Caso {
    std::string peticion, estado;
  };
  const Caso malas[] = {
      {"GET /callback?state=otro&code=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /callback?code=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"POST /callback?state=S1&code=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"get /callback?state=S1&code=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /Callback?state=S1&code=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /callback/?state=S1&code=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET :x/callback?state=S1&code=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /callback?state=S1&state=viejo&code=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : malas) {
    std::string resp = pedir(r.puerto, c.peticion);
    EXPECT_EQ(estado_de(resp), c.estado) << c.peticion;
    EXPECT_NE(resp.find("Content-Length: 0\r\n"), std::string::npos) << c.peticion;
  }
  EXPECT_FALSE(r.resultado().has_value());

  // The last of two states counts; the query's order is free; the code is percent-decoded; HTTP/1.0 is fine.
  std::string resp = pedir(r.puerto, "GET /callback?code=a%2Fb+c&state=viejo&state=S1 HTTP/1.0\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(r.terminado());
  ASSERT_TRUE(r.resultado().value());
  EXPECT_EQ(*r.resultado().value(), "a/b c");
  const std::string cuerpo = sesion::pagina(kTextos.titulo, kTextos.cuerpo);
  EXPECT_EQ(resp, sesion::respuesta_http("200 OK", cuerpo));
  EXPECT_NE(cuerpo.find("<title>Listo &lt;ya&gt;</title>"), std::string::npos);
  EXPECT_NE(cuerpo.find("Vuelve a la app &amp; sigue"), std::string::npos);
}

TEST(Vuelta, ErrorOrMissingCodeCancels) {
  for (std::string consulta :
       {"state=S1&error=access_denied&code=1", "state=S1&error=", "state=S1&code=", "state=S1"}) {
    Receptor r;
    std::string resp = pedir(r.puerto, "GET /callback?" + consulta + "\r\n\r\n");
    ASSERT_TRUE(r.terminado()) << consulta;
    ASSERT_FALSE(r.resultado().value()) << consulta;
    EXPECT_EQ(r.resultado().value().error().tipo(), "cancelado");
    EXPECT_EQ(resp, sesion::respuesta_http("200 OK", sesion::pagina(kTextos.error, "")));
  }
}

TEST(Vuelta, HeadInPiecesAndSilentConnections) {
  Receptor r;
  // A connection that sends nothing is answered 404 once it has had 10 s; another one is served.
  int callada = conectar(r.puerto);
  ASSERT_TRUE(r.app->esperar([&] { return r.app->temporizadores() == 1; }));  // its read has begun
  r.app->avanzar(std::chrono::seconds(9));
  int troceada = conectar(r.puerto);
  ASSERT_TRUE(r.app->esperar([&] { return r.app->temporizadores() == 2; }));
  r.app->avanzar(std::chrono::seconds(1));
  EXPECT_EQ(estado_de(leer_hasta_el_fin(callada)), "HTTP/1.1 404 Not Found");
  enviar(troceada, "GET /callback?sta");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  enviar(troceada, "te=S1&code=xyz HTTP/1.1\r\nHost: 127.0.0.1\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  enviar(troceada, "\n\r\n");
  EXPECT_EQ(estado_de(leer_hasta_el_fin(troceada)), "HTTP/1.1 200 OK");
  ASSERT_TRUE(r.terminado());
  EXPECT_EQ(*r.resultado().value(), "xyz");
}

TEST(Vuelta, HostileClientsAreAnsweredAndTheBrowserStillGetsIn) {
  std::string binario;
  for (int i = 0; i < 3000; ++i) binario += static_cast<char>((i * 131 + 7) % 256);
  struct Caso {
    const char* nombre;
    std::string bytes;
    std::string estado;  // the status line it gets
    // Bytes beyond what is read are left unread, so closing may reset the connection before the client
    // reads its answer.
    bool puede_cortarse = false;
  };
  const std::vector<Caso> casos = {
      {"binary", binario + "\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"NUL and ill-formed UTF-8 in the target",
       std::string("GET /callback?state=S1\0\xff\xfe&code=1 HTTP/1.1\r\n\r\n", 45), "HTTP/1.1 400 Bad Request"},
      {"oversized head without its end", "GET /x" + std::string(200'000, 'a'), "HTTP/1.1 404 Not Found", true},
      {"oversized headers after a right request line",
       "GET /callback?state=otro&code=1 HTTP/1.1\r\nX: " + std::string(100'000, 'b') + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request", true},
      {"a target of 16 KiB", "GET /callback?state=S1&code=" + std::string(16'384, 'c'), "HTTP/1.1 200 OK"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Receptor r;
    // Several at once: each is answered.
    std::vector<std::thread> clientes;
    const bool ultimo = c.estado == "HTTP/1.1 200 OK";  // the receiver stops after it
    std::vector<std::string> respuestas(ultimo ? 1 : 4);
    for (auto& resp : respuestas) clientes.emplace_back([&] { resp = pedir(r.puerto, c.bytes); });
    for (auto& t : clientes) t.join();
    for (const auto& resp : respuestas)
      if (!(c.puede_cortarse && resp.empty())) {
        EXPECT_EQ(estado_de(resp), c.estado);
      }
    if (ultimo) {
      ASSERT_TRUE(r.terminado());
      EXPECT_TRUE(r.resultado().value());
      continue;
    }
    EXPECT_FALSE(r.resultado().has_value());
    EXPECT_EQ(estado_de(pedir(r.puerto, "GET /callback?state=S1&code=bueno HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    ASSERT_TRUE(r.terminado());
    EXPECT_EQ(*r.resultado().value(), "bueno");
  }

  {  // Slow: a byte at a time, each read well within its limit, then one that goes silent and leaves.
    Receptor r;
    int lenta = conectar(r.puerto);
    const std::string peticion = "GET /callback?state=otro HTTP/1.1\r\n\r\n";
    for (char b : peticion) {
      enviar(lenta, std::string_view(&b, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(estado_de(leer_hasta_el_fin(lenta)), "HTTP/1.1 400 Bad Request");
    int muda = conectar(r.puerto);
    enviar(muda, "GET /callback?sta");
    shutdown(muda, SHUT_WR);
    EXPECT_EQ(estado_de(leer_hasta_el_fin(muda)), "HTTP/1.1 400 Bad Request");
    // One that resets the connection before its answer is written.
    int rota = conectar(r.puerto);
    enviar(rota, "GET /x HTTP/1.1\r\n\r\n" + std::string(1000, 'z'));
    linger l{1, 0};
    setsockopt(rota, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(rota);
    EXPECT_EQ(estado_de(pedir(r.puerto, "GET /callback?state=S1&code=tarde HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    ASSERT_TRUE(r.terminado());
    EXPECT_EQ(*r.resultado().value(), "tarde");
  }
}

// Whether the client has something to read (an answer or the end) right now.
bool respondida(int s) {
  pollfd f{s, POLLIN, 0};
  return poll(&f, 1, 0) == 1;
}

// Slow and silent local clients are read side by side, each for 10 s in all: the browser's callback that
// comes meanwhile is served at once, and at most 16 connections are read at a time.
TEST(Vuelta, SlowClientsDoNotHoldTheCallback) {
  {  // A client that drips a byte every 8 s and six silent ones, then the callback.
    Receptor r;
    std::vector<int> callados;
    for (int i = 0; i < 6; ++i) callados.push_back(conectar(r.puerto));
    int goteo = conectar(r.puerto);
    ASSERT_TRUE(r.app->esperar([&] { return r.app->temporizadores() == 7; }));
    enviar(goteo, "G");
    r.app->avanzar(std::chrono::seconds(8));
    enviar(goteo, "E");
    EXPECT_EQ(estado_de(pedir(r.puerto, "GET /callback?state=S1&code=ya HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    ASSERT_TRUE(r.terminado());
    EXPECT_EQ(*r.resultado().value(), "ya");
    // Ending the wait closes the connections still being read, unanswered.
    for (int s : callados) EXPECT_EQ(leer_hasta_el_fin(s), "");
    EXPECT_EQ(leer_hasta_el_fin(goteo), "");
  }
  {  // Unfinished, each is answered on what arrived once it has had 10 s, not 10 s per read.
    Receptor r;
    std::vector<int> callados;
    for (int i = 0; i < 6; ++i) callados.push_back(conectar(r.puerto));
    int goteo = conectar(r.puerto);
    ASSERT_TRUE(r.app->esperar([&] { return r.app->temporizadores() == 7; }));
    enviar(goteo, "G");
    r.app->avanzar(std::chrono::seconds(8));
    enviar(goteo, "E");
    r.app->avanzar(std::chrono::seconds(1));
    EXPECT_FALSE(respondida(goteo));
    r.app->avanzar(std::chrono::seconds(1));
    EXPECT_EQ(estado_de(leer_hasta_el_fin(goteo)), "HTTP/1.1 404 Not Found");
    for (int s : callados) EXPECT_EQ(estado_de(leer_hasta_el_fin(s)), "HTTP/1.1 404 Not Found");
    EXPECT_FALSE(r.resultado().has_value());
  }
  {  // Sixteen at a time; the others wait in the queue and are read as places free.
    Receptor r;
    std::vector<int> callados;
    for (int i = 0; i < 18; ++i) callados.push_back(conectar(r.puerto));
    ASSERT_TRUE(r.app->esperar([&] { return r.app->temporizadores() == 16; }));
    ASSERT_TRUE(r.app->reposar());
    EXPECT_EQ(r.app->temporizadores(), 16u);
    r.app->avanzar(std::chrono::seconds(10));
    auto respondidas = [&] {
      int n = 0;
      for (int s : callados) n += respondida(s);
      return n;
    };
    EXPECT_TRUE(r.app->esperar([&] { return respondidas() == 16 && r.app->temporizadores() == 2; }))
        << respondidas() << " answered, " << r.app->temporizadores() << " being read";
    EXPECT_EQ(estado_de(pedir(r.puerto, "GET /callback?state=S1&code=luego HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    ASSERT_TRUE(r.terminado());
    for (int s : callados) close(s);
  }
}

TEST(Vuelta, PageTextsAndByteCounts) {
  EXPECT_EQ(sesion::escapar("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
  EXPECT_EQ(sesion::escapar("&lt;"), "&amp;lt;");
  const std::string p = sesion::pagina("Ó", "");
  EXPECT_EQ(p,
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>Ó</title><meta name=\"viewport\" "
            "content=\"width=device-width,initial-scale=1\"></head><body "
            "style=\"font-family:system-ui,sans-serif;display:grid;place-items:center;min-height:90vh;margin:0\"><div "
            "style=\"text-align:center;max-width:28rem;padding:1rem\"><h1 style=\"font-size:1.4rem\">Ó</h1><p "
            "style=\"color:#555\"></p></div></body></html>");
  EXPECT_EQ(sesion::respuesta_http("200 OK", "é"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 2\r\nCache-Control: "
            "no-store\r\nConnection: close\r\n\r\né");
}

}  // namespace
