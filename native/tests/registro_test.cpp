/*
 * Checks how log lines are formed and how the log file is appended to and trimmed. linea joins a
 * UTC timestamp, the origin cleaned by limpiar_origen in brackets, and the text cleaned by
 * limpiar_texto. anotar creates the folder when needed, cuts an oversized file down to what cola
 * keeps, and then appends one line. The command tests run the driver through Sonda, or call it
 * through AppDePrueba, with XDG_STATE_HOME pointed at a temporary folder.
 */
#include "nucleo/registro.hpp"
#include "apoyo.hpp"
#include "nucleo/soporte.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

using prueba::AppDePrueba;
using prueba::CarpetaTemporal;
using prueba::Entorno;
using shell::Json;

namespace {

namespace fs = std::filesystem;
namespace registro = kestrova::registro;
using std::chrono::milliseconds;
using std::chrono::seconds;

registro::Momento en(std::chrono::system_clock::duration d) { return registro::Momento(d); }

std::string repetir(std::string_view s, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

TEST(RegistroLinea, TimeStampsInUtc) {
  // Sub-second parts are dropped, so 999 ms add nothing. Any instant before 1970, even only 500 ms
  // before, reads as 0.
  const std::pair<std::chrono::system_clock::duration, int64_t> instantes[] = {
      {seconds(1741338301), 1741338301},
      {seconds(1741338301) + milliseconds(999), 1741338301},
      {-milliseconds(500), 0},
      {-seconds(86400 * 400), 0},
  };
  for (const auto& [d, s] : instantes) EXPECT_EQ(registro::segundos_desde_1970(en(d)), s) << s;

  // These cases cover leap days, a century year that is not a leap year, and a year past four
  // digits, which prints with five.
  const std::pair<int64_t, const char*> casos[] = {
      {1741338301, "2025-03-07T09:05:01Z"},   {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},    {1709251199, "2024-02-29T23:59:59Z"},
      {4107542399, "2100-02-28T23:59:59Z"},   {4107542400, "2100-03-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"}, {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const auto& [s, esperado] : casos) EXPECT_EQ(registro::marca_de_tiempo(s), esperado) << s;

  EXPECT_EQ(registro::linea(en(seconds(1741338301)), "actualizacion", "comprobar: timeout"),
            "2025-03-07T09:05:01Z [actualizacion] comprobar: timeout\n");
  // An empty origin becomes app. Whitespace-only text cleans to nothing, which leaves a line
  // ending in a single space.
  EXPECT_EQ(registro::linea(en(seconds(0)), "", " \t\n"), "1970-01-01T00:00:00Z [app] \n");
}

TEST(RegistroLinea, OriginCleaning) {
  // Only ASCII letters, digits, '-' and '_' are kept. Spaces, dots, accented letters and control
  // characters are all dropped, and the result is cut to 24 characters. Traced: "ñ", 23 a's and
  // ".bc" leave 23 a's plus b. A result with nothing left becomes app.
  const std::pair<std::string, std::string> casos[] = {
      {"", "app"},
      {"  . ", "app"},
      {"éñü", "app"},
      {"actualización", "actualizacin"},
      {"mi origen-1_x", "miorigen-1_x"},
      {repetir("abcde", 6), "abcdeabcdeabcdeabcdeabcd"},
      {"ñ" + repetir("a", 23) + ".bc", repetir("a", 23) + "b"},
      {"A\nB\x01"
       "C",
       "ABC"},
  };
  for (const auto& [entrada, esperado] : casos) EXPECT_EQ(registro::limpiar_origen(entrada), esperado) << entrada;
}

TEST(RegistroLinea, TextCleaning) {
  const std::string palabra = "abcdefghi";  // with its space, ten characters
  // The text is trimmed, and every run of whitespace or control characters becomes one space. That
  // covers C0, DEL, C1, no-break, ideographic and line-separator characters. The result is then
  // cut to 600 code points, so 700 ñ leave 600. Trimming comes before the cut: 599 x's followed by
  // " \n\t y" become 599 x's plus " y", which is 601 characters, so the cut leaves a trailing
  // space.
  const std::pair<std::string, std::string> casos[] = {
      {"", ""},
      {" \t\r\n ", ""},
      {"  uno\r\ndos\ttres  ", "uno dos tres"},
      {"a\x01\x1F\x7F"
       "b",
       "a b"},
      {"a\u0085\u009Fb", "a b"},
      {"a\u00A0\u3000 b\u2028c", "a b c"},
      {repetir("ñ", 700), repetir("ñ", 600)},
      {repetir(palabra + " ", 70), repetir(palabra + " ", 60)},
      {repetir("x", 599) + " \n\t y", repetir("x", 599) + " "},
  };
  for (const auto& [entrada, esperado] : casos) EXPECT_EQ(registro::limpiar_texto(entrada), esperado) << entrada;
  // The explicit length keeps the embedded NUL, which becomes a space like any other control
  // character.
  EXPECT_EQ(registro::limpiar_texto(std::string("x\0y", 3)), "x y");
}

TEST(RegistroRecorte, KeptTail) {
  const std::string kb = repetir("x", 1023) + "\n";  // 1 KiB lines
  struct Caso {
    const char* nombre;
    std::string contenido;
    std::string esperado;
  };
  // The kept tail starts just after the first line feed at or past the cut offset. A cut that
  // falls exactly at a line start therefore still drops that line, a cut on a line feed keeps the
  // next line whole, and with no line feed past the offset nothing is kept. An offset inside a
  // two-byte é just moves forward to the next line feed.
  const Caso casos[] = {
      {"cut at a line start", "cabecera\n" + repetir(kb, 100), repetir(kb, 99)},
      {"offset on a line feed", "previo\n" + repetir(kb, 99) + repetir("x", 1023),
       repetir(kb, 99) + repetir("x", 1023)},
      {"no line feed in the tail", repetir(kb, 10) + repetir("y", 102400), ""},
      {"split character skipped forward", "x\n" + repetir("é", 51200) + "\nfin\n", "fin\n"},
  };
  for (const auto& c : casos) EXPECT_EQ(registro::cola(c.contenido), c.esperado) << c.nombre;
}

// Each test gets its own temporary folder. nueva is the exact line that anotar writes at the fixed
// moment, so whole-file texts can be compared.
struct RegistroArchivo : ::testing::Test {
  CarpetaTemporal tmp;
  std::string carpeta = tmp.ruta() + "/logs";
  std::string ruta = carpeta + "/kestrova.log";
  const std::string nueva = registro::linea(en(seconds(1741338301)), "actualizacion", "nueva");

  // A failed append is reported with its message, and the file is still read back so the
  // comparison can show what is there.
  std::string anotar() {
    auto r = registro::anotar(carpeta, "actualizacion", "nueva", en(seconds(1741338301)));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().mensaje());
    return prueba::leer_archivo(ruta);
  }
};

TEST_F(RegistroArchivo, TrimThresholds) {
  const std::string linea_de_100 = repetir("z", 99) + "\n";
  const std::string justo = repetir(linea_de_100, 2048);  // 204,800 bytes
  ASSERT_EQ(justo.size(), registro::kUmbralDeRecorte);

  // A file of exactly kUmbralDeRecorte bytes is left alone, and the new line is simply appended.
  prueba::escribir_archivo(ruta, justo);
  EXPECT_EQ(anotar(), justo + nueva);

  // One byte over the limit triggers the trim. The cut lands at a line start, so that line is
  // dropped and 1023 lines of 100 remain.
  prueba::escribir_archivo(ruta, "a" + justo);
  const std::string tras = anotar();
  EXPECT_EQ(tras, repetir(linea_de_100, 1023) + nueva);
  EXPECT_LE(tras.size() - nueva.size(), registro::kTamanoTrasRecorte);
  // After the trim, the log is found in the folder under its own name.
  EXPECT_EQ(fs::directory_iterator(carpeta)->path().filename(), "kestrova.log");
}

TEST_F(RegistroArchivo, TailWithoutLineFeedEmptiesTheFile) {
  // The tail after the cut holds no line feed, so the whole earlier content goes and only the new
  // line is left.
  prueba::escribir_archivo(ruta, "primera\n" + repetir("y", 204800));
  EXPECT_EQ(anotar(), nueva);
}

// Bytes that are not UTF-8 (a torn multibyte write) are trimmed as any others, and kept as they are when
// they fall in the tail.
TEST_F(RegistroArchivo, BytesThatAreNotUtf8AreTrimmedAsAnyOthers) {
  const std::string l100 = repetir("z", 99) + "\n";
  // Invalid bytes are neither checked nor repaired. A torn byte at the start falls in the cut
  // part, and the broken line that falls in the tail is kept byte for byte.
  const std::pair<std::string, std::string> casos[] = {
      {"\xC3\n" + repetir(l100, 2048), repetir(l100, 1023)},
      {repetir(l100, 1200) + "roto \xFF\xFE\n" + repetir(l100, 1000),
       repetir(l100, 23) + "roto \xFF\xFE\n" + repetir(l100, 1000)},
  };
  for (const auto& [contenido, queda] : casos) {
    prueba::escribir_archivo(ruta, contenido);
    EXPECT_EQ(anotar(), queda + nueva);
  }
}

// However many lines come, over a log that starts with a torn character, the file stays within its bounds
// and what is appended is whole UTF-8 lines.
TEST_F(RegistroArchivo, StaysWithinItsBoundsCallAfterCall) {
  fs::create_directories(carpeta);
  // The file starts with only the first bytes of a multibyte character. Each record of about 800
  // bytes then pushes the file toward the limit, and the size is checked after every append.
  prueba::escribir_archivo(ruta, "\xE2\x82");
  const std::string texto = repetir("ñandú ", 100);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(registro::anotar(carpeta, "actualizacion", texto, en(seconds(1741338301 + i))));
    ASSERT_LE(fs::file_size(ruta), registro::kUmbralDeRecorte + 1000) << i;
  }
  const std::string fin = prueba::leer_archivo(ruta);
  // Once the torn start has been trimmed away, only whole UTF-8 lines are left.
  EXPECT_TRUE(kestrova::soporte::utf8_valido(fin));
  EXPECT_TRUE(fin.ends_with(registro::linea(en(seconds(1741338301 + 999)), "actualizacion", texto)));
}

TEST_F(RegistroArchivo, AppendsAfterWhatIsThere) {
  EXPECT_EQ(anotar(), nueva);
  EXPECT_EQ(anotar(), nueva + nueva);
}

// A line torn by an earlier append that could not finish is closed before the next record.
TEST_F(RegistroArchivo, TheNextRecordStartsOnALineOfItsOwn) {
  // The last line has no line feed, so one is added before the new record.
  prueba::escribir_archivo(ruta, "2025-03-07T09:05:01Z [app] entera\n2025-03-07T09:05:01Z [app] cor");
  EXPECT_EQ(anotar(), "2025-03-07T09:05:01Z [app] entera\n2025-03-07T09:05:01Z [app] cor\n" + nueva);
}

// A log behind a symbolic link is trimmed in the file the link names, and the link stays.
TEST_F(RegistroArchivo, TrimmedThroughASymbolicLink) {
  const std::string linea_de_100 = repetir("z", 99) + "\n";
  const std::string fuera = tmp.ruta() + "/guardado/kestrova.log";
  fs::create_directories(tmp.ruta() + "/guardado");
  fs::create_directories(carpeta);
  prueba::escribir_archivo(fuera, "a" + repetir(linea_de_100, 2048));
  // The trim writes the target of the link: the link itself survives, and the target's folder ends
  // with only that one file.
  fs::create_symlink(fuera, ruta);
  EXPECT_EQ(anotar(), repetir(linea_de_100, 1023) + nueva);
  EXPECT_TRUE(fs::is_symlink(ruta));
  EXPECT_EQ(prueba::leer_archivo(fuera), repetir(linea_de_100, 1023) + nueva);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.ruta() + "/guardado"), fs::directory_iterator()), 1);
}

// An append that the system cuts short (the driver may not grow files past 4 KiB) fails and leaves the file
// as it was; once there is room again the next record is a whole line of its own.
TEST(RegistroComando, AFailedAppendLeavesTheFileAsItWas) {
  CarpetaTemporal tmp;
  const std::string carpeta = tmp.ruta() + "/" + kestrova::config::kIdentificador + "/logs";
  const std::string ruta = carpeta + "/kestrova.log";
  fs::create_directories(carpeta);
  // The log starts at 4000 bytes in 40 lines of 100. A 300-character record pushes it past the
  // 4096-byte file-size limit that prlimit imposes on the driver.
  const std::string antes = repetir(repetir("v", 99) + "\n", 40);
  prueba::escribir_archivo(ruta, antes);
  {
    prueba::Sonda sonda({{"XDG_STATE_HOME", tmp.ruta()}}, {"prlimit", "--fsize=4096", "--"});
    auto r = sonda.invocar("anotar_registro", {{"origen", "actualizacion"}, {"texto", repetir("t", 300)}});
    ASSERT_TRUE(r) << "the driver ended during the append";
    EXPECT_EQ((*r)["error"], Json({{"kind", "interno"}, {"message", "error interno: File too large"}}));
    // The refused write leaves exactly the earlier bytes, so no partial record remains.
    EXPECT_EQ(prueba::leer_archivo(ruta), antes);
  }
  prueba::Sonda sonda({{"XDG_STATE_HOME", tmp.ruta()}});
  auto r = sonda.invocar("anotar_registro", {{"origen", "actualizacion"}, {"texto", "de nuevo"}});
  ASSERT_TRUE(r && r->contains("ok")) << (r ? r->dump() : "");
  const std::string despues = prueba::leer_archivo(ruta);
  ASSERT_TRUE(despues.starts_with(antes)) << despues.substr(antes.size() - 10);
  // 20 is the length of the timestamp. The new record follows antes directly, which shows that
  // nothing from the failed attempt is left between them.
  EXPECT_EQ(despues.size() - antes.size(), 20 + std::string_view(" [actualizacion] de nuevo\n").size());
  EXPECT_TRUE(despues.ends_with(" [actualizacion] de nuevo\n"));
}

// A log that is no regular file (a FIFO, which an open would wait on for a writer, or a link to one) is
// neither read nor written: the call answers at once and the driver goes on serving.
TEST(RegistroComando, ALogThatIsNoRegularFileIsRefusedAtOnce) {
  // Each entry sets up a path that is not a regular file. The second call shows that the driver is
  // still answering after the first refusal.
  for (const auto& [nombre, poner] : prueba::kEntradasNoRegulares) {
    SCOPED_TRACE(nombre);
    CarpetaTemporal tmp;
    const std::string carpeta = tmp.ruta() + "/" + kestrova::config::kIdentificador + "/logs";
    const std::string ruta = carpeta + "/kestrova.log";
    fs::create_directories(carpeta);
    poner(ruta);
    prueba::Sonda sonda({{"XDG_STATE_HOME", tmp.ruta()}});
    for (int i = 0; i < 2; ++i) {
      auto r = sonda.invocar("anotar_registro", {{"origen", "actualizacion"}, {"texto", "fallo"}});
      ASSERT_TRUE(r) << "the driver did not answer";
      EXPECT_EQ((*r)["error"],
                Json({{"kind", "interno"}, {"message", "error interno: " + ruta + ": not a regular file"}}));
    }
  }
}

// The command on private log folders that do not exist yet.
TEST(RegistroComando, FirstCallCreatesFolderAndFile) {
  CarpetaTemporal tmp;
  // The state folder does not exist yet, so the first call has to create the whole chain down to
  // logs.
  Entorno xdg{"XDG_STATE_HOME", tmp.ruta() + "/a/b"};
  AppDePrueba app;
  const std::string ruta = tmp.ruta() + "/a/b/" + kestrova::config::kIdentificador + "/logs/kestrova.log";
  auto r = app.llamar("anotar_registro", {{"origen", "actualizacion"}, {"texto", "descargar:\n fallo"}});
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(r.valor, Json(nullptr));
  const std::string contenido = prueba::leer_archivo(ruta);
  // The line break and the space after it in the text collapse into a single space.
  ASSERT_EQ(contenido.size(), 20 + std::string_view(" [actualizacion] descargar: fallo\n").size()) << contenido;
  std::string forma = contenido.substr(0, 20);
  // Masking the digits lets the check hold whatever the current time is.
  for (char& c : forma)
    if (c >= '0' && c <= '9') c = 'd';
  EXPECT_EQ(forma, "dddd-dd-ddTdd:dd:ddZ");
  EXPECT_EQ(contenido.substr(20), " [actualizacion] descargar: fallo\n");
}

TEST(RegistroComando, Errors) {
  CarpetaTemporal tmp;
  prueba::escribir_archivo(tmp.ruta() + "/archivo", "x");
  // XDG_STATE_HOME names a regular file, so the log folder cannot be created and the command
  // answers with an internal error.
  Entorno xdg{"XDG_STATE_HOME", tmp.ruta() + "/archivo"};
  AppDePrueba app;
  auto r = app.llamar("anotar_registro", {{"origen", "x"}, {"texto", "y"}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.valor["kind"], "interno");
  EXPECT_TRUE(r.valor["message"].get<std::string>().starts_with("error interno: ")) << r.valor.dump();

  // A missing or mistyped argument is refused by the bridge with its own text, before the command
  // runs.
  auto sin_texto = app.llamar("anotar_registro", {{"origen", "x"}});
  EXPECT_EQ(sin_texto.valor,
            "invalid args `texto` for command `anotar_registro`: command anotar_registro missing required key texto");
  auto no_texto = app.llamar("anotar_registro", {{"origen", 1}, {"texto", "y"}});
  EXPECT_FALSE(no_texto.ok);
  EXPECT_TRUE(no_texto.valor.get<std::string>().starts_with("invalid args `origen`")) << no_texto.valor.dump();
}

}  // namespace
