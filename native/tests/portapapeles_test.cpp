/*
 * Tests the clipboard commands with the copy and paste tools replaced by shell scripts through
 * fijar_herramientas, calling the commands through a test app and checking answers, the bytes the
 * tools received, and that no child is left unreaped. The cases cover the text limits, tool exits
 * and signals, hangs cut off by the virtual clock's limit, missing executables, calls that
 * overlap, and which stderr messages mean an empty clipboard. One case uses the real tools under
 * an X display, and another replaces the tools through the probe's "simular" message. The fixture
 * empties the tool setting after each test.
 */
#include "nucleo/portapapeles.hpp"
#include "apoyo.hpp"
#include "shell/proceso.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <thread>

using prueba::AppDePrueba;
using prueba::CarpetaTemporal;
using prueba::Respuesta;
using shell::Json;

namespace {

namespace pp = kestrova::portapapeles;

// With a multibyte s the character and byte counts differ: repetir("ñ", 2000) is 2,000 characters
// but 4,000 bytes, which the limit cases rely on.
std::string repetir(std::string_view s, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

// A tool that runs `guion` with /bin/sh.
std::vector<std::string> sh(std::string guion) { return {"/bin/sh", "-c", std::move(guion)}; }

// The error object the commands answer for internal failures, with its message prefixed by "error
// interno: ".
Json interno(const std::string& texto) { return Json{{"kind", "interno"}, {"message", "error interno: " + texto}}; }

// True when no child of this process is left unreaped.
bool sin_zombis() {
  int st = 0;
  // waitpid(-1, WNOHANG) gives 0 when children exist but none has ended and -1 when there are
  // none, and both count as true. A positive pid means an ended child was still waiting, and this
  // call reaps it.
  return ::waitpid(-1, &st, WNOHANG) <= 0;
}

// Moves the virtual clock in steps until the call answers, so that the limit's timer is passed whenever
// the task reaches it.
Respuesta esperar_moviendo_reloj(AppDePrueba& app, const std::shared_ptr<std::optional<Respuesta>>& r) {
  // At most 200 rounds of 20 ms, about 4 s of real time. Each round moves the clock by the whole
  // limit, so a timer armed after the previous move still expires.
  for (int i = 0; i < 200 && !r->has_value(); ++i) {
    app->avanzar(pp::kLimite);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return app.esperar(r, std::chrono::seconds(5));
}

class Portapapeles : public ::testing::Test {
 protected:
  // Clears the tool setting so later tests don't inherit this test's scripts.
  void TearDown() override { pp::fijar_herramientas({}); }
  AppDePrueba app;
  CarpetaTemporal carpeta;
  std::string archivo(const std::string& nombre) { return carpeta.ruta() + "/" + nombre; }
};

TEST_F(Portapapeles, WriteFeedsTheCopyToolWithinTheLimits) {
  const std::string destino = archivo("copiado");
  struct Caso {
    std::string texto;
    std::string guion;  // the copy tool
    Json esperado;
    bool corre;  // the tool runs and gets the text
  };
  // 2,000 "ñ" pass because the limit counts characters, not bytes, while 2,001 and an embedded NUL
  // are refused before the tool starts. Empty text still runs the tool. A nonzero exit or a kill
  // by signal is reported as "no se pudo copiar".
  const Caso casos[] = {
      {repetir("ñ", 2000), "cat > '" + destino + "'", nullptr, true},
      {repetir("ñ", 2001), "cat > '" + destino + "'", interno("texto no válido"), false},
      {std::string("a\0b", 3), "cat > '" + destino + "'", interno("texto no válido"), false},
      {"", "cat > '" + destino + "'", nullptr, true},
      {"línea\n", "cat > '" + destino + "'", nullptr, true},
      {"x", "cat > /dev/null; exit 3", interno("no se pudo copiar"), false},
      {"x", "kill -9 $$", interno("no se pudo copiar"), false},
  };
  for (const auto& c : casos) {
    // Removed on every pass so that a file left by an earlier case can't satisfy this case's
    // check.
    std::filesystem::remove(destino);
    pp::fijar_herramientas({sh(c.guion), {}});
    auto r = app.llamar("portapapeles_escribir", {{"texto", c.texto}});
    EXPECT_EQ(r.ok, c.esperado.is_null()) << c.guion;
    EXPECT_EQ(r.valor, c.esperado) << c.guion;
    if (c.corre) {
      EXPECT_EQ(prueba::leer_archivo(destino), c.texto);
    } else {
      // Only the cat scripts write destino, so for them the file's absence shows the tool never
      // ran.
      EXPECT_FALSE(c.guion.starts_with("cat >") && std::filesystem::exists(destino));
    }
  }
  EXPECT_TRUE(sin_zombis());
}

TEST_F(Portapapeles, AToolThatStopsReadingGivesABrokenPipeNotTheProcesssEnd) {
  // More than a pipe holds, into a tool that closes its input: the write fails with EPIPE.
  shell::proceso::Peticion p;
  // "exec 0<&-" closes the tool's input while it keeps running for 0.3 s. A 1 MiB input is more
  // than a pipe holds, so the write must hit EPIPE, and the test process going on shows it was not
  // ended by the signal.
  p.argv = sh("exec 0<&-; sleep 0.3");
  p.entrada = std::string(1 << 20, 'x');
  auto r = prueba::correr(app.app(), shell::proceso::ejecutar(app.app(), std::move(p)));
  EXPECT_EQ(r.fin, shell::proceso::Fin::FalloDeEs);
  EXPECT_TRUE(r.tubo_roto);
  // The tool sleeps 0.3 s, so 0.6 s gives it time to end and be reaped before the zombie check.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the tool is reaped once it ends
  EXPECT_TRUE(sin_zombis());
}

TEST_F(Portapapeles, ReadAnswersTheTextOrEmptyOrTheFailure) {
  struct Caso {
    std::string contenido;  // bytes the paste tool prints
    std::string extra;      // after printing
    Json esperado;
    bool ok;
  };
  // Text over 2,000 characters or 8,000 bytes reads as empty, not as an error. For example, 2,000
  // "€" plus "12" is 6,002 bytes but 2,002 characters, so it is empty, while 2,000 four-byte emoji
  // make exactly 8,000 bytes and are kept. Trailing newlines stay. Exit 1 with an empty-clipboard
  // message on stderr is empty text, and any other failure is "portapapeles no disponible".
  const Caso casos[] = {
      {"hola\n\n", "", "hola\n\n", true},
      {repetir("ñ", 2000), "", repetir("ñ", 2000), true},
      {repetir("€", 2000) + "12", "", "", true},  // 6,002 bytes, 2,002 characters
      {repetir("a", 3000), "", "", true},
      {repetir("\xF0\x9F\x98\x80", 2000), "", repetir("\xF0\x9F\x98\x80", 2000), true},  // 8,000 bytes
      {repetir("\xF0\x9F\x98\x80", 1999) + "abcd", "", "", true},  // 8,000 bytes, 2,003 characters
      {repetir("a", 8001), "", "", true},
      {"\xFF\xFE", "", interno("texto no válido"), false},
      {"", "echo 'Error: target STRING not available' >&2; exit 1", "", true},
      {"", "echo 'Nothing is copied' >&2; exit 1", "", true},
      {"", "echo 'Error: Can't open display' >&2; exit 1", interno("portapapeles no disponible"), false},
      {"", "exit 2", interno("portapapeles no disponible"), false},
  };
  for (const auto& c : casos) {
    const std::string fuente = archivo("fuente");
    prueba::escribir_archivo(fuente, c.contenido);
    // The copy tool is left empty. The paste tool prints the file and then runs extra.
    pp::fijar_herramientas({{}, sh("cat '" + fuente + "'; " + c.extra)});
    auto r = app.llamar("portapapeles_leer");
    EXPECT_EQ(r.ok, c.ok) << c.contenido.size() << " " << c.extra;
    EXPECT_EQ(r.valor, c.esperado) << c.contenido.size() << " " << c.extra;
  }
  EXPECT_TRUE(sin_zombis());
}

TEST_F(Portapapeles, AnOverflowingToolIsKilledNotDrained) {
  // The tool would print for ever: the read stops past 8,000 bytes and kills it.
  pp::fijar_herramientas({{}, {"/usr/bin/yes"}});
  EXPECT_EQ(app.llamar("portapapeles_leer").valor, Json(""));
  EXPECT_TRUE(sin_zombis());
}

TEST_F(Portapapeles, PasteToolReadsNothingOfOurs) {
  // Its standard input is /dev/null, not the program's own.
  pp::fijar_herramientas({{}, sh("wc -c")});
  EXPECT_EQ(app.llamar("portapapeles_leer").valor, Json("0\n"));
}

TEST_F(Portapapeles, HangingToolsAreKilledAtTheLimit) {
  const std::pair<const char*, Json> casos[] = {
      {"portapapeles_escribir", interno("no se pudo copiar")},
      {"portapapeles_leer", interno("portapapeles no disponible")},
  };
  // Both scripts sleep 30 s, and the 10 s real-time bound shows the limit, reached by moving the
  // virtual clock, ended each call rather than the sleep.
  pp::fijar_herramientas({sh("sleep 30"), sh("sleep 30")});
  for (const auto& [comando, esperado] : casos) {
    auto inicio = std::chrono::steady_clock::now();
    auto r = esperar_moviendo_reloj(app, app.empezar(comando, {{"texto", "x"}}));
    EXPECT_EQ(r.valor, esperado) << comando;
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
  }
  EXPECT_TRUE(sin_zombis());
}

TEST_F(Portapapeles, AMissingToolAnswersTheSystemsText) {
  // Neither path exists, so the message is the system's text for a missing file.
  pp::fijar_herramientas({{"/no/existe/copiar"}, {"/no/existe/pegar"}});
  EXPECT_EQ(app.llamar("portapapeles_escribir", {{"texto", "x"}}).valor, interno("No such file or directory"));
  EXPECT_EQ(app.llamar("portapapeles_leer").valor, interno("No such file or directory"));
}

TEST_F(Portapapeles, OverlappingCallsEachRunTheirOwnTool) {
  // Each tool takes 0.3 s. Three calls done within 800 ms, rather than the 0.9 s of one after
  // another, means they ran at the same time.
  pp::fijar_herramientas({sh("cat > /dev/null; sleep 0.3"), sh("printf uno; sleep 0.3")});
  auto a = app.empezar("portapapeles_leer");
  auto b = app.empezar("portapapeles_escribir", {{"texto", "dos"}});
  auto c = app.empezar("portapapeles_leer");
  auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(app.esperar(a).valor, Json("uno"));
  EXPECT_EQ(app.esperar(b).valor, Json(nullptr));
  EXPECT_EQ(app.esperar(c).valor, Json("uno"));
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(800));
}

TEST(PortapapelesSinTexto, EmptyClipboardMessages) {
  const std::pair<const char*, bool> casos[] = {
      {"Error: target STRING not available\n", true},
      {"Error: target UTF8_STRING not available\n", true},
      {"Nothing is copied\n", true},
      {"No selection\n", true},
      {"No suitable type of content copied\n", true},
      {"Error: Can't open display: :0\n", false},
      {"Failed to connect to a Wayland server\n", false},
      {"", false},
  };
  // True only for messages that mean the clipboard holds no text. Display or connection failures
  // and an empty stderr are false.
  for (const auto& [error, vacio] : casos) EXPECT_EQ(pp::sin_texto(error), vacio) << error;
}

}  // namespace

namespace {

// The session's real tools; run under Xvfb (tests/portapapeles.cmake), skipped without a display.
TEST(PortapapelesX11, RoundTripThroughXclipAndAnEmptyClipboard) {
  // Runs only in an X session: it is skipped without DISPLAY or when WAYLAND_DISPLAY is set.
  if (!std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs an X display";
  AppDePrueba app;
  // A fresh display: nobody owns the clipboard yet.
  EXPECT_EQ(app.llamar("portapapeles_leer").valor, Json(""));
  // Multibyte characters and newlines check that the round trip keeps every byte.
  const std::string texto = "ñandú 😀 €\nsegunda línea\n";
  auto r = app.llamar("portapapeles_escribir", {{"texto", texto}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(app.llamar("portapapeles_leer").valor, Json(texto));
  EXPECT_TRUE(sin_zombis());
}

}  // namespace

namespace {

TEST(PortapapelesSonda, ToolsReplacedForTheRun) {
  prueba::CarpetaTemporal hogar;
  // The probe runs with HOME in a temporary folder.
  prueba::Sonda s({{"HOME", hogar.ruta()}});
  // "simular" replaces both tools for the running probe, and its answer is ok with null.
  s.enviar(Json{{"id", 1},
                {"simular", "portapapeles"},
                {"copiar", {"/bin/sh", "-c", "cat > /dev/null"}},
                {"pegar", {"/bin/echo", "-n", "desde la sonda"}}});
  EXPECT_EQ(s.esperar_id(1), Json({{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ((*s.invocar("portapapeles_leer"))["ok"], Json("desde la sonda"));
  EXPECT_EQ((*s.invocar("portapapeles_escribir", {{"texto", "x"}}))["ok"], Json(nullptr));
  // An empty copy command is refused with an error answer.
  s.enviar(Json{{"id", 2}, {"simular", "portapapeles"}, {"copiar", Json::array()}, {"pegar", {"x"}}});
  EXPECT_TRUE(s.leer()->contains("error"));
}

}  // namespace
