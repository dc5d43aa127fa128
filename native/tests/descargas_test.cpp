/*
 * Tests how product views handle downloads: cleaning the proposed name, refusing blocked file
 * types and foreign origins, picking a free path in the Downloads folder, holding paths of running
 * downloads, and recording finished files for the recent-documents commands. Each test builds a
 * Banco, which gives the program a temporary HOME, marks one host internal and creates one view
 * with the download handler. Tests then pair a simulated request, which answers whether the
 * download is allowed and where it goes, with a simulated end, which records the file and emits
 * "descarga-terminada". Order matters, because a requested path stays reserved until its end
 * arrives.
 */
#include "productos/descargas.hpp"
#include "apoyo.hpp"
#include "nucleo/soporte.hpp"
#include "productos/productos.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

using kestrova::Descargas;
using kestrova::descargas::sanear_nombre;
using prueba::AppDePrueba;
using prueba::CarpetaTemporal;
using prueba::Entorno;
using shell::Json;

namespace {

// Label of the product view that every simulated download goes through.
const std::string kVista = "producto-crm";
// Page address on the internal host; most test downloads use it plus a suffix, so their origin is
// accepted.
const std::string kOrigen = "https://crm.example/informes/";

// A headless program with a private home (Downloads at HOME/Downloads, not made yet) and one product view
// over "main" with the download handler, whose host is internal.
struct Banco {
  // Members are built in declaration order, so the folder exists before HOME and XDG_CONFIG_HOME
  // point into it, and both are overridden before the app is constructed.
  CarpetaTemporal tmp;
  Entorno home{"HOME", tmp.ruta()};
  Entorno config{"XDG_CONFIG_HOME", tmp.ruta() + "/.config"};
  AppDePrueba app;
  // Only the expected folder path: nothing creates it here, and tests check that it appears after
  // an accepted request and never after a refusal.
  std::string carpeta = tmp.ruta() + "/Downloads";

  Banco() {
    // The host must be internal before any request arrives; the Origins test shows which URLs on
    // it pass.
    app->estado<kestrova::Productos>().fijar_internos({"crm.example"});
    shell::EspecVista e;
    e.etiqueta = kVista;
    e.url = kOrigen;
    // The handler is added to the spec before the view is created, so this view's downloads reach
    // it.
    kestrova::vista::manejar_descargas(app.app(), kVista, e.manejadores);
    if (!app->crear_vista("main", std::move(e))) throw std::runtime_error("no product view");
  }

  // Requests a download proposed as `nombre`; answers the decision and the chosen destination.
  std::pair<bool, std::string> pedir(const std::string& nombre, const std::string& url = kOrigen + "x",
                                     std::optional<uint64_t> id = std::nullopt) {
    // The proposed path sits under a made-up directory, so the tests can show that only its base
    // name is kept.
    auto r = app->simular_descarga(kVista, url, "/propuesta/" + nombre, id);
    return *r;
  }
  void terminar(const std::string& url, std::optional<std::string> ruta, bool ok = true,
                std::optional<uint64_t> id = std::nullopt) {
    app->simular_fin_descarga(kVista, url, std::move(ruta), ok, id);
  }
  // A whole successful download: the file is written where the handler put it.
  std::string descargar(const std::string& nombre, const std::string& url = kOrigen + "x") {
    // A refused request here means a test's setup is wrong, so it throws rather than returning a
    // bogus path.
    auto [permitida, destino] = pedir(nombre, url);
    if (!permitida) throw std::runtime_error("refused: " + nombre);
    // The file must exist before the end, because a recorded document whose file is missing is
    // later hidden.
    prueba::escribir_archivo(destino, "contenido");
    terminar(url, destino);
    return destino;
  }
  std::vector<Json> avisos() {
    // Queued events are only delivered on pumping; afterwards just the payload of each
    // "descarga-terminada" event is kept.
    app->bombear();
    std::vector<Json> r;
    for (const auto& e : app.eventos("descarga-terminada")) r.push_back(e["carga"]);
    return r;
  }
};

// Names of a recent-documents answer, in the order the answer gives them.
std::vector<std::string> nombres(const Json& lista) {
  std::vector<std::string> r;
  for (const auto& d : lista) r.push_back(d["nombre"].get<std::string>());
  return r;
}

// The cases show the limits: 130 letters keep 120; 200 letters plus ".pdf" keep 116 plus 4, or 120
// in all; an extension keeps 15 characters. Reserved device names get a leading "_" whatever their
// case, but only when the part before the last dot is exactly reserved ("con.tar.gz" and
// "com0.txt" stay as they are).
TEST(Descargas, NameCleaning) {
  const std::pair<std::string, std::string> casos[] = {
      {"informe.pdf", "informe.pdf"},
      {"a/b/informe.pdf", "informe.pdf"},
      {"C:\\Users\\x\\informe.pdf", "informe.pdf"},
      {"mezcla\\de/rutas.txt", "rutas.txt"},
      {"...  . ..", "descarga"},
      {"", "descarga"},
      {"\x01\x1f\x7f", "descarga"},
      {"\"*:<>?|", "descarga"},
      {"in:for?me.pdf", "informe.pdf"},
      {"a\u0085b\u009f.txt", "ab.txt"},
      {"  .oculto. ", "oculto"},
      {"CON.txt", "_CON.txt"},
      {"con", "_con"},
      {"Lpt9.log", "_Lpt9.log"},
      {"com0.txt", "com0.txt"},
      {"con.tar.gz", "con.tar.gz"},
      {"CON .txt", "_CON.txt"},
      {"nota .txt", "nota.txt"},
      {"x." + std::string(20, 'e'), "x." + std::string(15, 'e')},
      // An extension cut at its limit loses what the cut left at its end.
      {"x.ab" + std::string(14, ' ') + "cd", "x.ab"},
      {"x." + std::string(15, ' ') + "cd", "x"},
      {"A  . " + std::string(15, ' ') + "!", "A"},
      {"x." + std::string(20, 'a') + "." + std::string(15, ' ') + "b", "x." + std::string(15, 'a')},
      {std::string(200, 's') + ".pdf", std::string(116, 's') + ".pdf"},
      {std::string(130, 's'), std::string(120, 's')},
      {"informe\u202Efdp.exe", "informefdp.exe"},
      {"\u2067abc\u2069\u200f\u200e\u061c\u202a\u202b\u202c\u202d.txt", "abc.txt"},
      {"\u3000informe\u00a0.pdf\u2003", "informe.pdf"},
      {"año\u00e9.pdf", "año\u00e9.pdf"},
  };
  for (const auto& [entrada, esperado] : casos) {
    // The input is streamed on failure so the failing case can be told apart.
    EXPECT_EQ(sanear_nombre(entrada), esperado) << entrada;
  }
  // Lengths are counted in characters: 200 two-byte letters keep 116 of them.
  std::string largo;
  // Each letter here is two bytes: 400 bytes still keep 116 letters plus ".pdf", so the 120 limit
  // counts characters, not bytes.
  for (int i = 0; i < 200; ++i) largo += "\u00e9";
  std::string corto;
  for (int i = 0; i < 116; ++i) corto += "\u00e9";
  EXPECT_EQ(sanear_nombre(largo + ".pdf"), corto + ".pdf");
  // Ill-formed bytes never reach the name as they are.
  EXPECT_TRUE(kestrova::soporte::utf8_valido(sanear_nombre("a\xff\xc3.txt")));
}

// Only the last extension decides, without regard to case: "a.exe.pdf" passes and "a.pdf.exe" is
// refused, while "notas.debx" and "binario.bin.txt" pass, so extensions are matched whole. The
// bidirectional-control name is judged after cleaning turns it into "informefdp.exe".
TEST(Descargas, BlockedAndAcceptedTypes) {
  Banco b;
  const std::pair<std::string, bool> casos[] = {
      {"informe.pdf", true},       {"INFORME.PDF", true},
      {"copia.tar.gz", true},      {"sin-extension", true},
      {"a.exe.pdf", true},         {".bashrc", true},
      {"nota.shx", true},          {"programa.EXE", false},
      {"script.sh", false},        {"imagen.dmg", false},
      {"a.pdf.exe", false},        {"App.Msix", false},
      {"x.PsM1", false},           {"informe\u202Efdp.exe", false},
      {"raro.js", false},          {"disco.iso", false},
      {"lanzador.desktop", false}, {"Editor.AppImage", false},
      {"paquete.deb", false},      {"paquete.RPM", false},
      {"instalar.run", false},     {"firmware.bin", false},
      {"app.flatpakref", false},   {"app.Snap", false},
      {"notas.debx", true},        {"binario.bin.txt", true},
  };
  for (const auto& [nombre, aceptada] : casos) {
    // The registry is cleared so that avisos sees only this case's events.
    b.app->limpiar_registro();
    auto [permitida, destino] = b.pedir(nombre);
    EXPECT_EQ(permitida, aceptada) << nombre;
    auto avisos = b.avisos();
    if (aceptada) {
      // An accepted request gets the Downloads folder plus the cleaned name, and nothing is told
      // to the page until the end.
      EXPECT_EQ(destino, b.carpeta + "/" + sanear_nombre(nombre)) << nombre;
      EXPECT_TRUE(avisos.empty()) << nombre;
    } else {
      // A refusal is told at once, as one event with the cleaned name, ok false and bloqueada
      // true.
      ASSERT_EQ(avisos.size(), 1u) << nombre;
      EXPECT_EQ(avisos[0], (Json{{"nombre", sanear_nombre(nombre)}, {"ok", false}, {"bloqueada", true}})) << nombre;
    }
  }
  // The accepted requests created the folder even though no file was written into it.
  EXPECT_TRUE(std::filesystem::is_directory(b.carpeta));
}

// Only https URLs on the internal host pass, with any port, path or query, along with blob URLs
// whose inner origin is exactly that. Plain http, other hosts, data, file, an empty host and
// non-URLs are refused, and each refusal sends one event.
TEST(Descargas, Origins) {
  Banco b;
  const std::pair<std::string, bool> casos[] = {
      {"https://crm.example/a.pdf", true},
      {"https://crm.example:8443/descargas/a.pdf?x=1", true},
      {"blob:https://crm.example/6a1b-22", true},
      {"http://crm.example/a.pdf", false},
      {"https://otra.example/a.pdf", false},
      {"blob:https://otra.example/6a1b-22", false},
      {"blob:http://crm.example/6a1b-22", false},
      {"blob:null/6a1b", false},
      {"data:application/pdf;base64,JVBERi0=", false},
      {"file:///etc/passwd", false},
      {"https:///a.pdf", false},
      {"no es una url", false},
  };
  for (const auto& [url, aceptada] : casos) {
    b.app->limpiar_registro();
    EXPECT_EQ(b.pedir("a.pdf", url).first, aceptada) << url;
    EXPECT_EQ(b.avisos().size(), aceptada ? 0u : 1u) << url;
  }
}

TEST(Descargas, TakenNamesAreNumbered) {
  Banco b;
  std::filesystem::create_directories(b.carpeta);
  prueba::escribir_archivo(b.carpeta + "/informe.pdf", "ya estaba");
  // A taken name is numbered before its extension; the second request skips "(1)" because the
  // first one's file was written there.
  EXPECT_EQ(b.descargar("informe.pdf", kOrigen + "1"), b.carpeta + "/informe (1).pdf");
  EXPECT_EQ(b.descargar("informe.pdf", kOrigen + "2"), b.carpeta + "/informe (2).pdf");
  // The existing file is never overwritten.
  EXPECT_EQ(prueba::leer_archivo(b.carpeta + "/informe.pdf"), "ya estaba");

  prueba::escribir_archivo(b.carpeta + "/LEEME", "");
  // A name without an extension gets the number at its end.
  EXPECT_EQ(b.pedir("LEEME").second, b.carpeta + "/LEEME (1)");

  // A folder or a dangling link of that name is taken: nothing is written through the link.
  std::filesystem::create_directory(b.carpeta + "/datos.csv");
  EXPECT_EQ(b.pedir("datos.csv").second, b.carpeta + "/datos (1).csv");
  // The link points at a file that does not exist, so a check that followed links would see the
  // name as free; here it counts as taken.
  ASSERT_EQ(symlink((b.tmp.ruta() + "/fuera.txt").c_str(), (b.carpeta + "/trampa.txt").c_str()), 0);
  EXPECT_EQ(b.pedir("trampa.txt").second, b.carpeta + "/trampa (1).txt");
}

// The three requests have not ended, so each gets a distinct path although no file exists yet.
TEST(Descargas, RunningDownloadsOfOneNameDoNotOverwriteEachOther) {
  Banco b;
  auto [ok1, primera] = b.pedir("acta.docx", kOrigen + "a");
  auto [ok2, segunda] = b.pedir("acta.docx", kOrigen + "b");
  auto [ok3, tercera] = b.pedir("acta.docx", kOrigen + "c");
  ASSERT_TRUE(ok1 && ok2 && ok3);
  EXPECT_EQ(primera, b.carpeta + "/acta.docx");
  EXPECT_EQ(segunda, b.carpeta + "/acta (1).docx");
  EXPECT_EQ(tercera, b.carpeta + "/acta (2).docx");
  // Once the first has finished its name is free again only if its file is gone.
  b.terminar(kOrigen + "a", std::nullopt, false);
  EXPECT_EQ(b.pedir("acta.docx", kOrigen + "d").second, b.carpeta + "/acta.docx");
}

// All three requests are still running, so the first two are told apart only by their ids: 1 gets
// the plain name and 2 gets "(1)".
TEST(Descargas, DownloadsOfOneUrlAreToldApartByTheirId) {
  Banco b;
  const std::string a = kOrigen + "a", otra = kOrigen + "b";
  EXPECT_EQ(b.pedir("acta.docx", a, 1).second, b.carpeta + "/acta.docx");
  EXPECT_EQ(b.pedir("acta.docx", a, 2).second, b.carpeta + "/acta (1).docx");
  // Both of the first are still running: neither path is handed out again.
  EXPECT_EQ(b.pedir("acta.docx", otra, 3).second, b.carpeta + "/acta (2).docx");

  // Each end takes its own download's path: the second one ends first, and with no path from the shell.
  prueba::escribir_archivo(b.carpeta + "/acta (1).docx", "segunda");
  // No path from the shell, so the end for id 2 takes the path reserved for that id, becomes the
  // last download, and leaves the other two reserved.
  b.terminar(a, std::nullopt, true, 2);
  EXPECT_EQ(b.app->estado<Descargas>().ultima(), b.carpeta + "/acta (1).docx");
  EXPECT_EQ(b.app->estado<Descargas>().rutas_pendientes(),
            (std::set<std::string>{b.carpeta + "/acta.docx", b.carpeta + "/acta (2).docx"}));
  // The first fails: its name is free again while the third still runs.
  b.terminar(a, std::nullopt, false, 1);
  EXPECT_EQ(b.pedir("acta.docx", otra, 4).second, b.carpeta + "/acta.docx");
  b.terminar(otra, std::nullopt, false, 3);
  // After id 3 fails, only the reservation of id 4 is left.
  EXPECT_EQ(b.app->estado<Descargas>().rutas_pendientes(), (std::set<std::string>{b.carpeta + "/acta.docx"}));
}

TEST(Descargas, WithEveryNumberTakenTheProcessIdIsUsed) {
  Banco b;
  std::filesystem::create_directories(b.carpeta);
  prueba::escribir_archivo(b.carpeta + "/f.txt", "");
  // The plain name and every number from 1 to 999 are taken.
  for (int n = 1; n <= 999; ++n) prueba::escribir_archivo(b.carpeta + "/f (" + std::to_string(n) + ").txt", "");
  // Once those are exhausted, the process id is used as the number.
  EXPECT_EQ(b.pedir("f.txt").second, b.carpeta + "/f (" + std::to_string(getpid()) + ").txt");
}

TEST(Descargas, OnlyProductViewsSave) {
  Banco b;
  // The application's own pages have no download handler: the shell refuses.
  EXPECT_EQ(b.app->simular_descarga("main", kOrigen + "a.pdf", "/p/a.pdf"),
            std::make_pair(false, std::string("/p/a.pdf")));
  // The handler itself refuses for a view that is not a product view.
  shell::PeticionDescarga p{.url = kOrigen + "a.pdf", .destino = "/p/a.pdf"};
  // The handler itself refuses when called directly for any label other than a product view's.
  EXPECT_FALSE(kestrova::vista::atender_descarga(b.app.app(), "calculadora", p));
  // On refusal the proposed destination is left as it was.
  EXPECT_EQ(p.destino, "/p/a.pdf");
  // Neither refusal created the Downloads folder.
  EXPECT_FALSE(std::filesystem::exists(b.carpeta));
}

TEST(Descargas, TheEndRecordsDocumentsAndTellsOnlyMain) {
  Banco b;
  const std::string url = kOrigen + "informe";
  auto [ok, destino] = b.pedir("informe.pdf", url);
  ASSERT_TRUE(ok);
  prueba::escribir_archivo(destino, "pdf");
  // The path comes from the pending record when the shell reports none.
  b.terminar(url, std::nullopt);
  auto eventos = b.app.eventos("descarga-terminada");
  ASSERT_EQ(eventos.size(), 1u);
  // The event is addressed to "main" only.
  EXPECT_EQ(eventos[0]["a"], "main");
  EXPECT_EQ(eventos[0]["carga"].dump(), R"({"nombre":"informe.pdf","ok":true,"bloqueada":false})");
  EXPECT_EQ(b.app->estado<Descargas>().ultima(), destino);
  // The first recorded document gets id 0.
  EXPECT_EQ(b.app.llamar("documentos_recientes").valor.dump(), R"([{"id":0,"nombre":"informe.pdf"}])");

  // Failed and pathless ends record nothing, consume no id and still tell "main".
  b.app->limpiar_registro();
  // Failed ends and ends of unknown URLs are still told to "main": the failure carries the name
  // from its pending record, and the unknown one an empty name. Neither is recorded, and the last
  // download is unchanged.
  b.pedir("roto.pdf", kOrigen + "roto");
  b.terminar(kOrigen + "roto", std::nullopt, false);
  b.terminar(kOrigen + "desconocida", std::nullopt, true);
  EXPECT_EQ(b.avisos(), (std::vector<Json>{{{"nombre", "roto.pdf"}, {"ok", false}, {"bloqueada", false}},
                                           {{"nombre", ""}, {"ok", true}, {"bloqueada", false}}}));
  EXPECT_EQ(b.app->estado<Descargas>().ultima(), destino);
  b.descargar("otro.pdf");
  // The next recorded document gets id 1, which shows that neither of those ends used up an id.
  EXPECT_EQ(b.app.llamar("documentos_recientes").valor[0], (Json{{"id", 1}, {"nombre", "otro.pdf"}}));
}

TEST(Descargas, TwelveRecentWithoutRepeatedPaths) {
  Banco b;
  std::vector<std::string> rutas;
  // Thirteen downloads get ids 0 to 12; the list keeps the newest twelve, newest first, so id 0
  // falls out.
  for (int i = 0; i < 13; ++i) rutas.push_back(b.descargar("d" + std::to_string(i) + ".txt"));
  auto lista = b.app.llamar("documentos_recientes").valor;
  ASSERT_EQ(lista.size(), 12u);
  EXPECT_EQ(lista[0], (Json{{"id", 12}, {"nombre", "d12.txt"}}));
  EXPECT_EQ(lista[11], (Json{{"id", 1}, {"nombre", "d1.txt"}}));

  // The same path again moves to the front with a new id.
  b.terminar(kOrigen + "otra", rutas[5]);
  lista = b.app.llamar("documentos_recientes").valor;
  ASSERT_EQ(lista.size(), 12u);
  EXPECT_EQ(lista[0], (Json{{"id", 13}, {"nombre", "d5.txt"}}));
  EXPECT_EQ(std::count(lista.begin(), lista.end(), Json{{"id", 5}, {"nombre", "d5.txt"}}), 0);

  // A deleted file is hidden from the answer but keeps its place among the twelve.
  std::filesystem::remove(rutas[12]);
  lista = b.app.llamar("documentos_recientes").valor;
  EXPECT_EQ(lista.size(), 11u);
  EXPECT_EQ(nombres(lista)[1], "d11.txt");
  EXPECT_EQ(b.app->estado<Descargas>().guardados().size(), 12u);
}

TEST(Descargas, Commands) {
  Banco b;
  // Before any download: nothing to show.
  auto r = b.app.llamar("mostrar_descarga");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.valor, nullptr);
  EXPECT_TRUE(b.app.ops("mostrar_en_carpeta").empty());

  const std::string ruta = b.descargar("informe.pdf");
  // The error shape for an id that is unknown or whose file is gone.
  const Json no_disponible = {{"kind", "interno"}, {"message", "error interno: el documento ya no está disponible"}};
  struct Caso {
    std::string comando;
    Json args;
    bool ok;
    Json valor;
    std::string op;
  };
  // Id 0 is the one download made above, and id 7 was never given out. The argument errors are
  // text produced by the dispatcher and are answered before the body runs.
  const Caso casos[] = {
      {"mostrar_documento", {{"id", 0}}, true, nullptr, "mostrar_en_carpeta"},
      {"abrir_documento", {{"id", 0}}, true, nullptr, "abrir_ruta"},
      {"mostrar_descarga", Json::object(), true, nullptr, "mostrar_en_carpeta"},
      {"mostrar_documento", {{"id", 7}}, false, no_disponible, ""},
      {"abrir_documento", {{"id", 7}}, false, no_disponible, ""},
      {"abrir_documento", Json::object(), false,
       "invalid args `id` for command `abrir_documento`: command abrir_documento missing required key id", ""},
      {"mostrar_documento",
       {{"id", -1}},
       false,
       "invalid args `id` for command `mostrar_documento`: invalid value: integer `-1`, expected u64",
       ""},
  };
  for (const auto& c : casos) {
    b.app->limpiar_registro();
    auto a = b.app.llamar(c.comando, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.comando << c.args;
    EXPECT_EQ(a.valor, c.valor) << c.comando << c.args;
    // Each successful command records exactly one operation, on the downloaded file's path.
    if (!c.op.empty()) {
      auto ops = b.app.ops(c.op);
      ASSERT_EQ(ops.size(), 1u) << c.comando;
      EXPECT_EQ(ops[0]["ruta"], ruta);
    }
  }

  // The file manager's and the opener's failures carry their text.
  b.app->fallar("abrir_ruta", "no application is registered");
  EXPECT_EQ(b.app.llamar("abrir_documento", {{"id", 0}}).valor,
            (Json{{"kind", "interno"}, {"message", "error interno: no application is registered"}}));
  b.app->fallar("abrir_ruta", "");

  // Removed since: the two document commands do not know it any more; the last download fails in the shell.
  std::filesystem::remove(ruta);
  EXPECT_EQ(b.app.llamar("mostrar_documento", {{"id", 0}}).valor, no_disponible);
  EXPECT_EQ(b.app.llamar("abrir_documento", {{"id", 0}}).valor, no_disponible);
  EXPECT_EQ(b.app.llamar("mostrar_descarga").valor,
            (Json{{"kind", "interno"}, {"message", "error interno: No such file or directory"}}));
  EXPECT_EQ(b.app.llamar("documentos_recientes").valor, Json::array());
}

// Runs the program through prueba::Sonda with an environment of its own, so a fresh home has no
// documents and no last download.
TEST(Descargas, ThroughTheDriverWithAHomeOfItsOwn) {
  CarpetaTemporal tmp;
  prueba::Sonda sonda({{"HOME", tmp.ruta()}, {"XDG_CONFIG_HOME", tmp.ruta() + "/.config"}});
  EXPECT_EQ(sonda.invocar("documentos_recientes")->value("ok", Json()), Json::array());
  EXPECT_EQ(sonda.invocar("mostrar_descarga")->value("ok", Json("x")), nullptr);
  EXPECT_EQ((*sonda.invocar("mostrar_documento", {{"id", 0}}))["error"]["message"],
            "error interno: el documento ya no está disponible");
  // The main page never saves a download, whatever its origin.
  sonda.enviar({{"id", "d"},
                {"simular", "descarga"},
                {"etiqueta", "main"},
                {"url", "https://crm.example/a.pdf"},
                {"destino", tmp.ruta() + "/a.pdf"},
                {"descarga", 7}});
  auto d = sonda.esperar_id("d");
  ASSERT_TRUE(d);
  // The refusal answers the proposed destination and download id unchanged.
  EXPECT_EQ((*d)["ok"], (Json{{"permitida", false}, {"destino", tmp.ruta() + "/a.pdf"}, {"descarga", 7}}));
  // Refusing created no Downloads folder in that home.
  EXPECT_FALSE(std::filesystem::exists(tmp.ruta() + "/Downloads"));
}

}  // namespace
