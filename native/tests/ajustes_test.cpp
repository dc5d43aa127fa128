/*
 * Tests the settings record: strict reading of the file, where any flaw gives the defaults;
 * normalising with Ajustes::sanear; the pretty file form and its round trip; and the ajustes_leer
 * and ajustes_guardar commands, both in process and through a driver child process. Each test
 * makes its own temporary folder and points XDG_CONFIG_HOME (and XDG_STATE_HOME) at it with
 * Entorno. The app started afterwards then resolves its settings path inside that folder. So an
 * AppDePrueba must be built after the environment is set, and the fixture's member order keeps to
 * this.
 */
#include "nucleo/ajustes.hpp"
#include "apoyo.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <asio/post.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <future>

using kestrova::Ajustes;
using kestrova::ElementoPortapapeles;
using prueba::AppDePrueba;
using prueba::CarpetaTemporal;
using prueba::Entorno;
using shell::Json;

namespace {

namespace fs = std::filesystem;

// Builds a clipboard entry with etiqueta absent and fijado false by default, so a case spells out
// only the fields that differ.
ElementoPortapapeles E(std::string id, std::string texto, std::optional<std::string> etiqueta = std::nullopt,
                       bool fijado = false) {
  return ElementoPortapapeles{std::move(id), std::move(texto), std::move(etiqueta), fijado};
}

// A record with some members set.
struct Con {
  // Starts as a default Ajustes. Each builder below returns a changed copy, so
  // Con().tema(...).zoom(...) chains without changing the record it started from.
  Ajustes a;
  Con tema(std::string t) const {
    return cambiar([&](Ajustes& x) { x.tema = t; });
  }
  Con zoom(double ui, std::optional<double> productos) const {
    // Sets both zooms at once; a nullopt zoom_productos stays unset and is written as null in the
    // file form.
    return cambiar([&](Ajustes& x) { x.zoom_ui = ui, x.zoom_productos = productos; });
  }
  Con recientes(std::vector<std::string> r) const {
    return cambiar([&](Ajustes& x) { x.recientes = r; });
  }
  Con portapapeles(std::vector<ElementoPortapapeles> p) const {
    return cambiar([&](Ajustes& x) { x.portapapeles = p; });
  }
  template <class F>
  Con cambiar(F f) const {
    Con c = *this;
    f(c.a);
    return c;
  }
};

// Makes strings of exact lengths around the limits; repetir("é", 65) is 65 characters but 130
// bytes, which separates cutting by characters from cutting by bytes.
std::string repetir(std::string_view s, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

// Only file names, sorted so the comparison does not depend on directory order; the tests use it
// to show that no temporary file stays beside ajustes.json.
std::vector<std::string> archivos_en(const std::string& carpeta) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(carpeta)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// Writes each case as the file (or leaves no file), reads it with leer and compares the JSON of
// the result. Any trailing content, an empty or blank file, a wrong type anywhere, a repeated key,
// a non-object top level or a bad byte gives the whole defaults. Out-of-range zooms are clamped: 3
// becomes 1.5, 0.2 becomes 0.7, a zoomProductos of 0.1 becomes 0.5 and 7 becomes 2.0.
TEST(AjustesLectura, FileTextsByTheReadingRules) {
  const Json d = kestrova::ajustes::a_json(Ajustes{});
  // Copies the defaults and overwrites only the listed keys, so an expected value names only what
  // differs from d.
  auto con = [&](std::initializer_list<std::pair<const char*, Json>> cambios) {
    Json j = d;
    for (const auto& [k, v] : cambios) j[k] = v;
    return j;
  };
  struct Caso {
    std::optional<std::string> archivo;  // nullopt: no file
    Json esperado;
  };
  const Caso casos[] = {
      {std::nullopt, d},
      {"{}", d},
      {" \r\n\t{}\n ", d},
      {"", d},
      {"   ", d},
      {R"({"tema":"oscuro"} x)", d},
      {R"({"tema":"oscuro"}{})", d},
      {std::string("{\"tema\":\"oscuro\"}\0{\"tema\":\"claro\"}", 34), d},
      {std::string("{\"tema\":\"oscuro\"}\0", 18), d},
      {"\xEF\xBB\xBF{\"tema\":\"oscuro\"}", d},
      {R"({"tema":"oscuro"})", con({{"tema", "oscuro"}})},
      {R"({"tema":"Oscuro"})", d},
      {R"({"tema":" oscuro"})", d},
      {R"({"zoomUi":3})", con({{"zoomUi", 1.5}})},
      {R"({"zoomUi":0.2})", con({{"zoomUi", 0.7}})},
      {R"({"zoomUi":0.7})", con({{"zoomUi", 0.7}})},
      {R"({"zoomUi":1})", d},
      {R"({"zoomProductos":0.1})", con({{"zoomProductos", 0.5}})},
      {R"({"zoomProductos":7})", con({{"zoomProductos", 2.0}})},
      {R"({"zoomProductos":null,"zoomUi":1.25})", con({{"zoomUi", 1.25}})},
      // wrong types anywhere: the whole record is the defaults
      {R"({"tema":"claro","zoomUi":null})", d},
      {R"({"tema":"claro","zoomUi":"1.2"})", d},
      {R"({"tema":"claro","zoomUi":true})", d},
      {R"({"tema":"claro","zoomProductos":"1"})", d},
      {R"({"tema":null})", d},
      {R"({"tema":"claro","recientes":null})", d},
      {R"({"tema":"claro","recientes":["crm",1]})", d},
      {R"({"tema":"claro","recientes":"crm"})", d},
      {R"({"tema":"claro","portapapeles":null})", d},
      {R"({"tema":"claro","portapapeles":[1]})", d},
      {R"({"tema":"claro","portapapeles":[{"id":"a","texto":"b","fijado":"true"}]})", d},
      {R"({"tema":"claro","portapapeles":[{"id":"a","texto":"b","etiqueta":5}]})", d},
      {R"({"tema":"claro","portapapeles":[{"id":3,"texto":"b"}]})", d},
      {R"(["tema","claro"])", d},
      {"null", d},
      // a key repeated in any object, however it is written
      {R"({"tema":"claro","tema":"oscuro"})", d},
      {R"({"tema":"claro","\u0074ema":"oscuro"})", d},
      {R"({"tema":"claro","portapapeles":[{"id":"a","texto":"b","id":"c"}]})", d},
      {R"({"tema":"claro","otro":{"x":1,"x":1}})", d},
      {R"({"tema":"claro","otro":[{"x":1},{"x":2}],"x":3})", con({{"tema", "claro"}})},
      // unknown keys (case counts) skipped with their values
      {R"({"Tema":"oscuro","otro":{"a":[1,{"b":null}]},"zoomui":"x","tema":"claro"})", con({{"tema", "claro"}})},
      {"{\"tema\":\"claro\",\"x\":\"\xFF\"}", d},
      {R"({"portapapeles":[{}]})", d},
      {R"({"portapapeles":[{"id":"a","texto":"b"}]})",
       con({{"portapapeles", Json::parse(R"([{"id":"a","texto":"b","etiqueta":null,"fijado":false}])")}})},
  };
  CarpetaTemporal tmp;
  const std::string ruta = tmp.ruta() + "/ajustes.json";
  for (const auto& c : casos) {
    // Removed before each case, so a case with no file does not see the file left by the one
    // before.
    fs::remove(ruta);
    if (c.archivo) prueba::escribir_archivo(ruta, *c.archivo);
    // Streams the file text, or "(none)", to name the failing case.
    EXPECT_EQ(kestrova::ajustes::a_json(kestrova::ajustes::leer(ruta)), c.esperado) << c.archivo.value_or("(none)");
  }
}

// Argument errors come from the command bridge's typed decoding, before the settings code runs.
// The test checks only the fixed prefix and the start of each message. Unlike file reading, a null
// zoomUi here is an error rather than a fall-back to the defaults.
TEST(AjustesLectura, ArgumentErrorsComeFromTheBridge) {
  AppDePrueba app;
  const std::string p = "invalid args `ajustes` for command `ajustes_guardar`: ";
  struct Caso {
    Json args;
    std::string inicio;
  };
  const Caso casos[] = {
      {Json::object(), p + "command ajustes_guardar missing required key ajustes"},
      {{{"ajustes", {{"zoomUi", nullptr}}}}, p + "invalid type: null"},
      {{{"ajustes", {{"recientes", {"crm", 2}}}}}, p + "invalid type: integer `2`"},
      {{{"ajustes", "{}"}}, p + "invalid type: string"},
  };
  for (const auto& c : casos) {
    auto r = app.llamar("ajustes_guardar", c.args);
    ASSERT_FALSE(r.ok) << c.args.dump();
    ASSERT_TRUE(r.valor.is_string()) << r.valor.dump();
    EXPECT_TRUE(r.valor.get<std::string>().starts_with(c.inicio)) << r.valor.dump();
  }
}

// Runs sanear on each input and compares the result with the expected record. tema is kept only
// when it matches exactly. A non-finite zoom resets to 1.0, and a finite one is clamped to [0.7,
// 1.5] for ui and [0.5, 2.0] for productos. recientes keeps at most six entries and drops, without
// counting them, repeats that differ only in case, empty keys, keys over 40 characters and keys
// with characters outside letters, digits, "_" and "-".
TEST(AjustesSanear, RuleByRule) {
  const std::string k40 = repetir("a", 40);
  const std::string nbsp = "\u00A0", ideografico = "\u3000";
  std::vector<ElementoPortapapeles> trece, doce;
  // trece alternates fijado, and the expected doce is simply the first twelve in order: the cut to
  // twelve keeps entries by position, whatever their fijado.
  for (int i = 0; i < 13; ++i) {
    trece.push_back(E("id" + std::to_string(i), "t", std::nullopt, i % 2 == 0));
    if (i < 12) doce.push_back(trece.back());
  }
  struct Caso {
    const char* nombre;
    Con entrada;
    Con esperado;
  };
  // NaN and HUGE_VAL (positive infinity) exercise the non-finite branch, apart from the clamping
  // of finite values.
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  const Caso casos[] = {
      {"defaults stay", Con(), Con()},
      {"themes kept exactly", Con().tema("claro"), Con().tema("claro")},
      {"other themes", Con().tema("CLARO"), Con()},
      {"bounds stay", Con().zoom(1.5, 0.5), Con().zoom(1.5, 0.5)},
      {"zoom not finite", Con().zoom(nan, inf), Con().zoom(1.0, 1.0)},
      {"zoom -inf", Con().zoom(-inf, nan), Con().zoom(1.0, 1.0)},
      {"zoom clamped", Con().zoom(0.0, 2.5), Con().zoom(0.7, 2.0)},
      {"recent keys walk",
       Con().recientes({"crm", "crm", "Crm", "", repetir("b", 41), "k1", "k2", "k3", "k4", "k5", "k6", "k7"}),
       Con().recientes({"crm", "k1", "k2", "k3", "k4", "k5"})},
      {"recent keys charset", Con().recientes({k40, "a b", " crm", "ñ", "x_y-1", "a.b"}),
       Con().recientes({k40, "x_y-1"})},
      {"blank id, blank text, blank label",
       Con().portapapeles({E("   ", "t"), E("a", " \t\n "), E("b", "t", "  "), E("c", "t", " x ", true)}),
       Con().portapapeles({E("b", "t"), E("c", "t", "x", true)})},
      {"ids duplicate after trimming",
       Con().portapapeles({E("a", "uno", std::nullopt, false), E("  a ", "dos", std::nullopt, true), E("A", "tres")}),
       Con().portapapeles({E("a", "uno"), E("A", "tres")})},
      {"thirteen entries keep twelve", Con().portapapeles(trece), Con().portapapeles(doce)},
      {"unicode white space trimmed",
       Con().portapapeles({E(nbsp + "a" + ideografico, ideografico + "texto" + nbsp, nbsp)}),
       Con().portapapeles({E("a", "texto")})},
      {"cuts by characters",
       Con().portapapeles({E(repetir("é", 65), repetir("x", 2001), repetir("ü", 81)), E("b", repetir("€", 2000))}),
       Con().portapapeles({E(repetir("é", 64), repetir("x", 2000), repetir("ü", 80)), E("b", repetir("€", 2000))})},
      {"trimmed before cut, cut not trimmed",
       Con().portapapeles({E(" " + repetir("i", 63) + " " + repetir("j", 6), "  " + repetir("y", 1999) + " z")}),
       Con().portapapeles({E(repetir("i", 63) + " ", repetir("y", 1999) + " ")})},
  };
  for (const auto& c : casos) EXPECT_EQ(Ajustes::sanear(c.entrada.a), c.esperado.a) << c.nombre;

  // Normalising again trims what a cut left at the end, and compares ids again.
  Ajustes dos = Con().portapapeles({E(repetir("i", 63) + " x", "t"), E(repetir("i", 63), "u")}).a;
  Ajustes una = Ajustes::sanear(dos);
  ASSERT_EQ(una.portapapeles.size(), 2u);
  // A second pass trims that trailing space, which makes the first id equal to the second. The
  // second entry is then dropped as a repeat, and the first keeps texto "t".
  EXPECT_EQ(Ajustes::sanear(una).portapapeles, (std::vector{E(repetir("i", 63), "t")}));
}

// a_texto writes two-space indentation with the keys in a fixed order, 1.0 with its decimal point,
// and null for an absent optional. It escapes quote, newline and tab, and leaves "/" and non-ASCII
// text as they are. desde_texto must give the same record back.
TEST(AjustesArchivo, PrettyForm) {
  EXPECT_EQ(kestrova::ajustes::a_texto(Ajustes{}),
            "{\n"
            "  \"tema\": \"sistema\",\n"
            "  \"zoomUi\": 1.0,\n"
            "  \"zoomProductos\": null,\n"
            "  \"recientes\": [],\n"
            "  \"portapapeles\": []\n"
            "}");
  const Ajustes a =
      Con()
          .tema("oscuro")
          .zoom(0.9, 2.0)
          .recientes({"crm", "tareas"})
          .portapapeles({E("a1", "línea \"uno\"\nsegunda\t/", std::nullopt, true), E("b", "x", "Etiqueta")})
          .a;
  EXPECT_EQ(kestrova::ajustes::a_texto(a),
            "{\n"
            "  \"tema\": \"oscuro\",\n"
            "  \"zoomUi\": 0.9,\n"
            "  \"zoomProductos\": 2.0,\n"
            "  \"recientes\": [\n"
            "    \"crm\",\n"
            "    \"tareas\"\n"
            "  ],\n"
            "  \"portapapeles\": [\n"
            "    {\n"
            "      \"id\": \"a1\",\n"
            "      \"texto\": \"línea \\\"uno\\\"\\nsegunda\\t/\",\n"
            "      \"etiqueta\": null,\n"
            "      \"fijado\": true\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"b\",\n"
            "      \"texto\": \"x\",\n"
            "      \"etiqueta\": \"Etiqueta\",\n"
            "      \"fijado\": false\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(kestrova::ajustes::desde_texto(kestrova::ajustes::a_texto(a)), a);
}

// Numbers are written in the shortest form that reads back to the same double, and integral values
// keep ".0". The two nextafter values, one step from 0.7 and 1.5, need 16 and 17 digits. Both lie
// inside the zoom bounds, so clamping on read leaves them unchanged.
TEST(AjustesArchivo, NumbersInTheirShortestForm) {
  struct Caso {
    double zoom;
    const char* texto;
  };
  const Caso casos[] = {
      {1.03531930674896, "1.03531930674896"},
      {1.1, "1.1"},
      {1.0, "1.0"},
      {std::nextafter(0.7, 1.0), "0.7000000000000001"},
      {std::nextafter(1.5, 0.0), "1.4999999999999998"},
  };
  for (const auto& c : casos) {
    const Ajustes a = Con().zoom(c.zoom, c.zoom).a;
    const std::string texto = kestrova::ajustes::a_texto(a);
    // Both keys must be followed by ",\n" because neither is the last key of the object.
    EXPECT_NE(texto.find(std::string("\"zoomUi\": ") + c.texto + ",\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find(std::string("\"zoomProductos\": ") + c.texto + ",\n"), std::string::npos) << texto;
    EXPECT_EQ(kestrova::ajustes::desde_texto(texto), a) << texto;
  }
}

// The commands on a private configuration folder that does not exist yet.
struct AjustesComandos : ::testing::Test {
  CarpetaTemporal tmp;
  // Members are initialised in declaration order, so the environment is set before app starts and
  // resolves its path. They are destroyed in reverse: app first, then the variable is restored,
  // then the folder is removed. The folder does not exist yet, so the first save must create the
  // whole path.
  Entorno xdg{"XDG_CONFIG_HOME", tmp.ruta() + "/no/existe"};
  AppDePrueba app;
  std::string carpeta = tmp.ruta() + "/no/existe/" + kestrova::config::kIdentificador;
  std::string ruta = carpeta + "/ajustes.json";
};

TEST_F(AjustesComandos, SaveThenReadBack) {
  EXPECT_EQ(*kestrova::ajustes::ruta(app.app()), ruta);
  auto leido = app.llamar("ajustes_leer");
  ASSERT_TRUE(leido.ok);
  EXPECT_EQ(leido.valor, kestrova::ajustes::a_json(Ajustes{}));

  // The sent record carries out-of-range zooms, unknown keys at both levels, a recent key that
  // repeats another by case only, and an entry with blank text.
  Json enviado = Json::parse(R"({"tema":"claro","zoomUi":3,"zoomProductos":0.25,"nuevo":{"x":1},
      "recientes":["crm","CRM","tareas"],
      "portapapeles":[{"id":" p1 ","texto":"hola","fijado":true,"otro":1},{"id":"p2","texto":"  "}]})");
  auto guardado = app.llamar("ajustes_guardar", {{"ajustes", enviado}});
  ASSERT_TRUE(guardado.ok) << guardado.valor.dump();
  // The answer is the normalised record: 3 becomes 1.5 and 0.25 becomes 0.5, "CRM" and the blank
  // entry p2 are dropped, " p1 " is trimmed, and the unknown keys are gone.
  EXPECT_EQ(guardado.valor,
            Json::parse(R"({"tema":"claro","zoomUi":1.5,"zoomProductos":0.5,"recientes":["crm","tareas"],
      "portapapeles":[{"id":"p1","texto":"hola","etiqueta":null,"fijado":true}]})"));
  // The file holds exactly the pretty form of the record that was answered.
  EXPECT_EQ(prueba::leer_archivo(ruta), kestrova::ajustes::a_texto(*kestrova::ajustes::desde_json(guardado.valor)));
  EXPECT_EQ(app.llamar("ajustes_leer").valor, guardado.valor);
  EXPECT_EQ(archivos_en(carpeta), std::vector<std::string>{"ajustes.json"});

  // A text cut at its limit is saved with its trailing space; the next read trims it.
  Json largo = {{"portapapeles", {{{"id", repetir("i", 63) + " " + repetir("j", 6)}, {"texto", "t"}}}}};
  auto cortado = app.llamar("ajustes_guardar", {{"ajustes", largo}});
  ASSERT_TRUE(cortado.ok);
  EXPECT_EQ(cortado.valor["portapapeles"][0]["id"], repetir("i", 63) + " ");
  EXPECT_EQ(app.llamar("ajustes_leer").valor["portapapeles"][0]["id"], repetir("i", 63));
}

TEST_F(AjustesComandos, FailedSavesKeepThePreviousFile) {
  ASSERT_TRUE(app.llamar("ajustes_guardar", {{"ajustes", {{"tema", "oscuro"}}}}).ok);
  const std::string antes = prueba::leer_archivo(ruta);

  // With the file read-only, the save is expected to be refused with the system message under kind
  // interno, and to leave the old text and no temporary file behind.
  ASSERT_EQ(::chmod(ruta.c_str(), 0444), 0);
  auto r = app.llamar("ajustes_guardar", {{"ajustes", {{"tema", "claro"}}}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, Json::parse(R"({"kind":"interno","message":"error interno: Permission denied"})"));
  EXPECT_EQ(prueba::leer_archivo(ruta), antes);
  EXPECT_EQ(app.llamar("ajustes_leer").valor["tema"], "oscuro");
  EXPECT_EQ(archivos_en(carpeta), std::vector<std::string>{"ajustes.json"});

  // A replaced file keeps its permission bits.
  ASSERT_EQ(::chmod(ruta.c_str(), 0640), 0);
  ASSERT_TRUE(app.llamar("ajustes_guardar", {{"ajustes", {{"tema", "claro"}}}}).ok);
  struct stat st {};
  ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(app.llamar("ajustes_leer").valor["tema"], "claro");
}

// Through a symbolic link the save replaces the file the link names, beside it, and the link stays; a
// dangling link gets the file it names.
TEST_F(AjustesComandos, SavesThroughASymbolicLinkReachTheFileItNames) {
  const std::string otra = tmp.ruta() + "/otra";
  fs::create_directories(otra);
  fs::create_directories(carpeta);
  struct Caso {
    const char* nombre;
    std::string enlace;   // what the link says
    std::string archivo;  // the file it comes to
    bool existe;
  };
  const Caso casos[] = {
      {"to a file", otra + "/a.json", otra + "/a.json", true},
      {"relative", "../../../otra/b.json", otra + "/b.json", true},
      {"dangling", otra + "/c.json", otra + "/c.json", false},
      {"to a link", otra + "/enlace-d", otra + "/d.json", true},
  };
  // enlace-d is itself a relative link to d.json inside otra, so the case "to a link" goes through
  // two links.
  fs::create_symlink("d.json", otra + "/enlace-d");
  const std::string viejo = kestrova::ajustes::a_texto(Con().tema("claro").a);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // fs::remove deletes the link from the previous case, not the file it names.
    fs::remove(ruta);
    // In the dangling case no target is written, so the save must create the file the link names.
    if (c.existe) prueba::escribir_archivo(c.archivo, viejo);
    fs::create_symlink(c.enlace, ruta);
    auto r = app.llamar("ajustes_guardar", {{"ajustes", {{"tema", "oscuro"}, {"recientes", {"crm"}}}}});
    ASSERT_TRUE(r.ok) << r.valor.dump();
    EXPECT_TRUE(fs::is_symlink(ruta));
    EXPECT_EQ(fs::read_symlink(ruta), c.enlace);
    EXPECT_EQ(prueba::leer_archivo(c.archivo), kestrova::ajustes::a_texto(*kestrova::ajustes::desde_json(r.valor)));
    EXPECT_EQ(app.llamar("ajustes_leer").valor, r.valor);
    // Only the link stays in carpeta, so the temporary file went beside the target and nowhere
    // near the link.
    EXPECT_EQ(archivos_en(carpeta), std::vector<std::string>{"ajustes.json"});
  }
  // Each target now exists beside the second link, and no temporary file remains.
  EXPECT_EQ(archivos_en(otra), (std::vector<std::string>{"a.json", "b.json", "c.json", "d.json", "enlace-d"}));
}

// The save waits for the disk on the blocking pool, not on the calling thread, and saves of the file are
// answered (and written) in the order of their calls.
TEST_F(AjustesComandos, SavesRunOffTheMainThreadInTheOrderOfTheirCalls) {
  std::promise<void> soltar;
  std::shared_future<void> suelto = soltar.get_future().share();
  // Posts 256 tasks that block until soltar is set, queued ahead of the saves, so the saves wait
  // behind them on the blocking pool.
  for (int i = 0; i < 256; ++i) asio::post(app->pool_bloqueante(), [suelto] { suelto.wait(); });
  std::vector<std::pair<bool, Json>> respuestas;
  // Twenty saves run from zoomUi 0.7 up to 0.7 + 0.04 * 19 = 1.46. All are inside [0.7, 1.5], so
  // each answer must echo the value that was sent.
  for (int i = 0; i < 20; ++i)
    app->llamar("ajustes_guardar", {{"ajustes", {{"zoomUi", 0.7 + 0.04 * i}}}}, "main", "",
                [&](bool ok, Json v) { respuestas.emplace_back(ok, std::move(v)); });
  // After the main loop's pending work has run, no answer and no file exist, so nothing was
  // written on the calling thread.
  app->bombear();
  EXPECT_TRUE(respuestas.empty());
  EXPECT_FALSE(fs::exists(ruta));

  soltar.set_value();
  ASSERT_TRUE(app->esperar([&] { return respuestas.size() == 20; }, std::chrono::seconds(30)));
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(respuestas[i].first);
    EXPECT_EQ(respuestas[i].second["zoomUi"], 0.7 + 0.04 * i) << i;
  }
  // The file ends with the last save's record (index 19), so the writes happened in call order.
  EXPECT_EQ(prueba::leer_archivo(ruta),
            kestrova::ajustes::a_texto(*kestrova::ajustes::desde_json(respuestas[19].second)));
  EXPECT_EQ(archivos_en(carpeta), std::vector<std::string>{"ajustes.json"});
}

// A process that has ended (and been waited for).
pid_t terminado() {
  // The child leaves with _exit, skipping the exit handlers and the buffered output it inherited
  // from the test process; waitpid reaps it, so the pid names an ended process.
  const pid_t p = fork();
  if (p == 0) _exit(0);
  waitpid(p, nullptr, 0);
  return p;
}

// At start the temporaries that ended processes left beside the settings and the log go; those of a
// running process, of another file or of another form stay.
TEST(AjustesArranque, TemporariesOfEndedProcessesGo) {
  CarpetaTemporal tmp;
  Entorno config{"XDG_CONFIG_HOME", tmp.ruta() + "/config"};
  Entorno estado{"XDG_STATE_HOME", tmp.ruta() + "/state"};
  const std::string ajustes = tmp.ruta() + "/config/" + kestrova::config::kIdentificador;
  const std::string logs = tmp.ruta() + "/state/" + kestrova::config::kIdentificador + "/logs";
  fs::create_directories(ajustes);
  fs::create_directories(logs);
  // getppid is the test's parent, a running process, giving a pid whose temporaries must stay.
  const std::string muerto = std::to_string(terminado()), vivo = std::to_string(getppid());
  for (const std::string& n : std::vector<std::string>{
           "ajustes.json", ".ajustes.json." + muerto + ".0.tmp", ".ajustes.json." + muerto + ".17.tmp",
           ".ajustes.json." + vivo + ".1.tmp", ".ajustes.json.1.tmp", ".ajustes.json." + muerto + ".x.tmp",
           ".otro.json." + muerto + ".0.tmp"})
    prueba::escribir_archivo(ajustes + "/" + n, "{}");
  for (const std::string& n : std::vector<std::string>{"kestrova.log", ".kestrova.log." + muerto + ".2.tmp"})
    prueba::escribir_archivo(logs + "/" + n, "");

  // Building the app runs the start-up cleanup in both folders.
  AppDePrueba app;
  std::vector<std::string> quedan = {".ajustes.json." + muerto + ".x.tmp", ".ajustes.json." + vivo + ".1.tmp",
                                     ".ajustes.json.1.tmp", ".otro.json." + muerto + ".0.tmp", "ajustes.json"};
  std::sort(quedan.begin(), quedan.end());
  EXPECT_EQ(archivos_en(ajustes), quedan);
  EXPECT_EQ(archivos_en(logs), std::vector<std::string>{"kestrova.log"});
}

TEST(AjustesComandosSinCarpeta, FolderThatCannotBeMade) {
  CarpetaTemporal tmp;
  prueba::escribir_archivo(tmp.ruta() + "/archivo", "x");
  // XDG_CONFIG_HOME names a regular file, so the settings folder under it cannot be made; the save
  // fails under kind interno, while a read still gives the defaults.
  Entorno xdg{"XDG_CONFIG_HOME", tmp.ruta() + "/archivo"};
  AppDePrueba app;
  auto r = app.llamar("ajustes_guardar", {{"ajustes", {{"tema", "claro"}}}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.valor["kind"], "interno");
  EXPECT_TRUE(r.valor["message"].get<std::string>().starts_with("error interno: ")) << r.valor.dump();
  auto leido = app.llamar("ajustes_leer");
  EXPECT_TRUE(leido.ok);
  EXPECT_EQ(leido.valor, kestrova::ajustes::a_json(Ajustes{}));
}

// A settings file that is no regular file (a FIFO, which an open would wait on for a writer, or a link to
// one) reads as the defaults at once, and a save puts the settings file in its place.
TEST(AjustesSonda, AnEntryThatIsNoRegularFileReadsAsTheDefaults) {
  // Runs the driver as a separate process through Sonda, so an open that waited on the FIFO would
  // stall only the child, and the missing answer would fail the test.
  for (const auto& [nombre, poner] : prueba::kEntradasNoRegulares) {
    SCOPED_TRACE(nombre);
    CarpetaTemporal tmp;
    const std::string carpeta = tmp.ruta() + "/" + kestrova::config::kIdentificador;
    const std::string ruta = carpeta + "/ajustes.json";
    fs::create_directories(carpeta);
    poner(ruta);
    prueba::Sonda sonda({{"XDG_CONFIG_HOME", tmp.ruta()}});
    auto leido = sonda.invocar("ajustes_leer");
    ASSERT_TRUE(leido) << "the driver did not answer";
    EXPECT_EQ((*leido)["ok"], kestrova::ajustes::a_json(Ajustes{}));
    auto guardado = sonda.invocar("ajustes_guardar", {{"ajustes", {{"tema", "oscuro"}}}});
    // An answer holds "ok" on success and "error" on failure, as the later cases check.
    ASSERT_TRUE(guardado && guardado->contains("ok")) << (guardado ? guardado->dump() : "");
    EXPECT_EQ((*sonda.invocar("ajustes_leer"))["ok"]["tema"], "oscuro");
  }
}

TEST(AjustesSonda, SaveThenReadBackThroughTheDriver) {
  CarpetaTemporal tmp;
  prueba::Sonda sonda({{"XDG_CONFIG_HOME", tmp.ruta()}});
  // zoomUi 0.1 must come back clamped to 0.7, and the absent keys come back filled with the
  // defaults.
  Json ajustes = {{"tema", "oscuro"}, {"zoomUi", 0.1}, {"recientes", {"crm"}}};
  auto guardado = sonda.invocar("ajustes_guardar", {{"ajustes", ajustes}});
  ASSERT_TRUE(guardado);
  ASSERT_TRUE(guardado->contains("ok")) << guardado->dump();
  const Json esperado =
      Json::parse(R"({"tema":"oscuro","zoomUi":0.7,"zoomProductos":null,"recientes":["crm"],"portapapeles":[]})");
  EXPECT_EQ((*guardado)["ok"], esperado);
  auto leido = sonda.invocar("ajustes_leer");
  ASSERT_TRUE(leido);
  EXPECT_EQ((*leido)["ok"], esperado);
  EXPECT_TRUE(fs::exists(tmp.ruta() + "/" + kestrova::config::kIdentificador + "/ajustes.json"));
}

// A save that cannot be written whole, in a driver whose files may not grow past 4 KiB or whose folder
// lies on a full file system: the save fails, the driver lives on, the previous settings still read.
TEST(AjustesSonda, SavesThatCannotBeWrittenKeepTheOldSettings) {
  Json grande = {{"tema", "claro"}, {"portapapeles", Json::array()}};
  // Twelve entries of 1500 characters each make about 18000 bytes of text. That is past the
  // 4096-byte size limit and past what is left on the filled tmpfs.
  for (int i = 0; i < 12; ++i)
    grande["portapapeles"].push_back({{"id", "p" + std::to_string(i)}, {"texto", std::string(1500, 'a' + i)}});
  const Json viejo = {{"tema", "oscuro"}, {"recientes", {"crm"}}};

  struct Caso {
    const char* nombre;
    std::vector<std::string> delante;  // how the driver is started, over a folder that already holds `viejo`
    std::string error;
    bool cabe_uno_pequeno;  // room is left for a small file
  };
  CarpetaTemporal tmp;
  const std::string carpeta = tmp.ruta() + "/" + kestrova::config::kIdentificador;
  const std::string ruta = carpeta + "/ajustes.json";
  fs::create_directories(carpeta);
  prueba::escribir_archivo(ruta, kestrova::ajustes::a_texto(*kestrova::ajustes::desde_json(viejo)));
  const std::string antes = prueba::leer_archivo(ruta);
  // The full file system: a private mount namespace with a small tmpfs over the folder, filled up after
  // the old file is copied in.
  const std::string lleno = "cp " + ruta + " /tmp/ajustes-$$ && mount -t tmpfs -o size=64k tmpfs " + carpeta +
                            " && mv /tmp/ajustes-$$ " + ruta + " && { cat /dev/zero > " + carpeta +
                            "/relleno 2>/dev/null || true; } && exec \"$0\"";
  std::vector<Caso> casos = {
      {"file size limit", {"prlimit", "--fsize=4096", "--"}, "error interno: File too large", true},
      {"full disk",
       {"unshare", "--mount", "--propagation", "private", "sh", "-c", lleno},
       "error interno: No space left on device",
       false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Skips the full-disk case where a mount namespace cannot be made.
    if (c.delante[0] == "unshare" && std::system("unshare --mount true 2>/dev/null") != 0) {
      std::printf("skipped: no mount namespace here\n");
      continue;
    }
    prueba::Sonda sonda({{"XDG_CONFIG_HOME", tmp.ruta()}}, c.delante);
    auto leido = sonda.invocar("ajustes_leer");
    ASSERT_TRUE(leido) << "the driver did not start";
    // The read before the save is the reference: after the failed save, the read must return
    // exactly this.
    const Json esperado = (*leido)["ok"];
    EXPECT_EQ(esperado["tema"], "oscuro");
    auto guardado = sonda.invocar("ajustes_guardar", {{"ajustes", grande}});
    ASSERT_TRUE(guardado) << "the driver ended during the save";
    EXPECT_EQ((*guardado)["error"], Json({{"kind", "interno"}, {"message", c.error}})) << guardado->dump();
    auto despues = sonda.invocar("ajustes_leer");
    ASSERT_TRUE(despues);
    EXPECT_EQ((*despues)["ok"], esperado);
    // The full tmpfs has no room even for a small file, so that case ends here.
    if (!c.cabe_uno_pequeno) continue;
    // A small save still fits, and reads back.
    auto pequeno = sonda.invocar("ajustes_guardar", {{"ajustes", {{"tema", "claro"}}}});
    ASSERT_TRUE(pequeno);
    EXPECT_EQ((*pequeno)["ok"]["tema"], "claro") << pequeno->dump();
    EXPECT_EQ((*sonda.invocar("ajustes_leer"))["ok"]["tema"], "claro");
    // Puts the old text back, because the small save changed the real file.
    prueba::escribir_archivo(ruta, antes);
  }
  // After both cases, no temporary file is left in the real folder.
  EXPECT_EQ(archivos_en(carpeta), std::vector<std::string>{"ajustes.json"});
}

}  // namespace
