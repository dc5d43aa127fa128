// The app's deep links: paths from outside, open and scan links, the pending link and its event.
#include "acceso/enlaces.hpp"
#include "acceso/escaner.hpp"

#include "apoyo.hpp"

#include <gtest/gtest.h>

namespace enlaces = kestrova::enlaces;
using kestrova::Enlace;
using prueba::AppDePrueba;
using shell::Json;

namespace {

// Dumps with non-ASCII escaped and bad bytes replaced, so failure messages show the input
// readably.
std::string legible(const std::string& s) { return Json(s).dump(-1, ' ', true, Json::error_handler_t::replace); }

TEST(Enlaces, InAppPaths) {
  struct Caso {
    std::string ruta;
    bool valida;
  };
  // A path must start with exactly one "/", be at most 1000 bytes long, and be valid UTF-8. It
  // must not contain whitespace (including Unicode spaces and separators), control characters,
  // "#", "@", a backslash, ".." segments, percent-encoded dot, slash or backslash in either case,
  // or a query carrying another URL.
  const Caso casos[] = {
      {"/", true},
      {"/clientes/12?vista=lista&orden=-fecha", true},
      {"/\xc3\xb1"
       "and\xc3\xba/\xe2\x82\xac",
       true},
      {"/" + std::string(999, 'a'), true},
      {"/" + std::string(1000, 'a'), false},
      {"", false},
      {"clientes", false},
      {"//mal.es/x", false},
      {"/a b", false},
      {"/a\tb", false},
      {"/a\xc2\xa0"
       "b",
       false},  // no-break space
      {"/a\xe2\x80\xa8"
       "b",
       false},  // line separator
      {std::string("/a\0b", 4), false},
      {"/a\x7f", false},
      {"/a\xc2\x85", false},
      {"/a#b", false},
      {"/a@b", false},
      {"/a\\b", false},
      {"/a/../b", false},
      {"/a%2Eb", false},
      {"/a%2fb", false},
      {"/a%5C", false},
      {"/a%5c", false},
      {"/x?u=https://mal.es", false},
      // bytes that are not UTF-8 never pass
      {"/\xff", false},
      {"/\xc3", false},
      {"/\xed\xa0\x80", false},
  };
  for (const auto& c : casos) EXPECT_EQ(enlaces::ruta_valida(c.ruta), c.valida) << legible(c.ruta);
}

TEST(Enlaces, OpenLinks) {
  const std::string k40(40, 'a');
  struct Caso {
    std::string url;
    std::optional<Enlace> enlace;
  };
  // The key must be lowercase letters, digits, "_" or "-", at most 40 characters, and is not
  // percent-decoded. A trailing slash and the empty segment in "crm//mas/segmentos" are accepted,
  // while any other extra segment refuses the link. Only the first ruta counts, so an invalid
  // first one refuses the link even when a later one is valid. A ruta with no value is refused.
  const Caso casos[] = {
      {"kestrova://abrir/crm", Enlace{"crm", std::nullopt}},
      {"kestrova://abrir/crm/", Enlace{"crm", std::nullopt}},
      {"kestrova://abrir/crm_2-b?ruta=/clientes/1%3Fx%3D1&otro=2", Enlace{"crm_2-b", "/clientes/1?x=1"}},
      {"kestrova://abrir/crm?x=1&ruta=/a+b", std::nullopt},  // "+" is a space
      {"kestrova://abrir/crm?ruta=/a&ruta=/../x", Enlace{"crm", "/a"}},
      {"kestrova://abrir/crm?ruta=/../x&ruta=/a", std::nullopt},
      {"kestrova://abrir/crm?ruta", std::nullopt},
      {"kestrova://abrir/crm?ruta=/%FF", std::nullopt},
      {"kestrova://abrir/crm//mas/segmentos", Enlace{"crm", std::nullopt}},
      {"kestrova://abrir/crm/clientes", std::nullopt},
      {"kestrova://abrir/" + k40, Enlace{k40, std::nullopt}},
      {"kestrova://abrir/" + k40 + "a", std::nullopt},
      {"kestrova://abrir/Crm", std::nullopt},
      {"kestrova://abrir/c.rm", std::nullopt},
      {"kestrova://abrir/%63rm", std::nullopt},
      {"kestrova://abrir/crm%2D", std::nullopt},
      {"kestrova://abrir/", std::nullopt},
      {"kestrova://abrir", std::nullopt},
      {"kestrova://ABRIR/crm", std::nullopt},
      {"kestrova://otra/crm", std::nullopt},
      {"kestrova:abrir/crm", std::nullopt},
      {"https://abrir/crm", std::nullopt},
      {"basura", std::nullopt},
  };
  for (const auto& c : casos) {
    auto a = enlaces::interpretar(c.url);
    if (!c.enlace) {
      EXPECT_FALSE(a) << c.url;
      continue;
    }
    ASSERT_TRUE(a && std::holds_alternative<enlaces::Abrir>(*a)) << c.url;
    EXPECT_EQ(std::get<enlaces::Abrir>(*a).enlace, *c.enlace) << c.url;
  }
  // A missing route is written as null.
  EXPECT_EQ(Enlace({"crm", std::nullopt}).json().dump(), R"({"clave":"crm","ruta":null})");
  EXPECT_EQ(Enlace({"crm", "/x"}).json().dump(), R"({"clave":"crm","ruta":"/x"})");
}

TEST(Enlaces, ScanLinks) {
  using E = enlaces::Escanear;
  const std::string f199(199, 'f');
  struct Caso {
    std::string url;
    std::optional<E> escaneo;
  };
  // volver is required and is percent-decoded. The part after its first "#" must start with "/",
  // follow the path rules and be at most 200 characters long. param defaults to "codigo", refuses
  // "error" and "cancelado", uppercase, digits, an empty value and 21 letters. formatos is
  // trimmed, lowercased and split on commas with empty items dropped, allowing at most eight names
  // from a known set. The first volver and param count.
  const Caso casos[] = {
      {"kestrova://escanear?volver=/inventario", E{"/inventario", "codigo", {}}},
      {"kestrova://escanear/?volver=/a%23/frag@x&param=ref_uno&formatos=QR,+ean13+,,code128",
       E{"/a#/frag@x", "ref_uno", {"qr", "ean13", "code128"}}},
      {"kestrova://escanear?volver=/a&volver=/../b&param=x&param=error", E{"/a", "x", {}}},
      {"kestrova://escanear?formatos=&volver=/a", E{"/a", "codigo", {}}},
      {"kestrova://escanear?volver=/a&formatos=qr,itf,ean8,upca,upce,ean13,aztec,code39",
       E{"/a", "codigo", {"qr", "itf", "ean8", "upca", "upce", "ean13", "aztec", "code39"}}},
      {"kestrova://escanear?volver=/a&formatos=qr,itf,ean8,upca,upce,ean13,aztec,code39,code93", std::nullopt},
      {"kestrova://escanear?volver=/a&formatos=qr,ean14", std::nullopt},
      {"kestrova://escanear", std::nullopt},
      {"kestrova://escanear?", std::nullopt},
      {"kestrova://escanear?param=x", std::nullopt},
      {"kestrova://escanear/otra?volver=/a", std::nullopt},
      {"kestrova://escanear?volver=a", std::nullopt},
      {"kestrova://escanear?volver=/a@b", std::nullopt},
      {"kestrova://escanear?volver=/a%23", std::nullopt},
      {"kestrova://escanear?volver=/a%23frag", std::nullopt},
      {"kestrova://escanear?volver=/a%23//x", std::nullopt},
      {"kestrova://escanear?volver=/a%23/x%23y", std::nullopt},
      {"kestrova://escanear?volver=/a%23/x/../y", std::nullopt},
      {"kestrova://escanear?volver=/a%23/x+y", std::nullopt},
      {"kestrova://escanear?volver=/a%23/x%5Cy", std::nullopt},
      {"kestrova://escanear?volver=/a%23/%FF", std::nullopt},
      {"kestrova://escanear?volver=/a%23/" + f199, E{"/a#/" + f199, "codigo", {}}},
      {"kestrova://escanear?volver=/a%23/" + f199 + "f", std::nullopt},
      {"kestrova://escanear?volver=/a&param=error", std::nullopt},
      {"kestrova://escanear?volver=/a&param=cancelado", std::nullopt},
      {"kestrova://escanear?volver=/a&param=Ref", std::nullopt},
      {"kestrova://escanear?volver=/a&param=ref_1", std::nullopt},
      {"kestrova://escanear?volver=/a&param=", std::nullopt},
      {"kestrova://escanear?volver=/a&param=" + std::string(21, 'p'), std::nullopt},
  };
  for (const auto& c : casos) {
    auto a = enlaces::interpretar(c.url);
    if (!c.escaneo) {
      EXPECT_FALSE(a) << c.url;
      continue;
    }
    ASSERT_TRUE(a && std::holds_alternative<E>(*a)) << c.url;
    EXPECT_EQ(std::get<E>(*a), *c.escaneo) << c.url;
  }
  // Splits at the first "#": the route comes before it, and everything after it, later "#"
  // included, is the fragment.
  auto v = kestrova::escaner::partir_volver("/a#/b#c");
  EXPECT_EQ(v.ruta, "/a");
  EXPECT_EQ(v.fragmento, "/b#c");
  // A route without "#" has no fragment.
  EXPECT_FALSE(kestrova::escaner::partir_volver("/a").fragmento);
}

std::vector<std::string> operaciones_de_ventana(AppDePrueba& app) {
  std::vector<std::string> ops;
  // Keeps only window operations, with their window label, in the order they were logged.
  for (const auto& j : app->registro())
    if (j.contains("op") && j["op"].get<std::string>().starts_with("ventana_"))
      ops.push_back(j["op"].get<std::string>() + " " + j["etiqueta"].get<std::string>());
  return ops;
}

// Links as the deep-link service delivers them, and the command that takes the pending one.
TEST(Enlaces, ReceivedLinksArePendingRaiseMainAndEmit) {
  AppDePrueba app;
  // Nothing is pending before any link arrives.
  EXPECT_EQ(app.llamar("enlace_pendiente").valor, nullptr);

  // A batch of two links raises "main" once per link, each time unminimising, showing and focusing
  // it in that order.
  app->simular_enlace(R"(["kestrova://abrir/crm?ruta=/a", "kestrova://abrir/tareas/"])");
  app->bombear();
  const std::vector<std::string> subir = {"ventana_desminimizar main", "ventana_mostrar main", "ventana_enfocar main"};
  std::vector<std::string> dos = subir;
  dos.insert(dos.end(), subir.begin(), subir.end());
  EXPECT_EQ(operaciones_de_ventana(app), dos);
  // Each accepted link is emitted to every window as "abrir-producto", with a null route when it
  // has none.
  auto ev = app.eventos("abrir-producto");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0]["carga"], Json({{"clave", "crm"}, {"ruta", "/a"}}));
  EXPECT_EQ(ev[1],
            Json({{"evento", "abrir-producto"}, {"carga", {{"clave", "tareas"}, {"ruta", nullptr}}}, {"a", "todas"}}));
  // Only the second is pending; taken once.
  EXPECT_EQ(app.llamar("enlace_pendiente").valor, Json({{"clave", "tareas"}, {"ruta", nullptr}}));
  EXPECT_EQ(app.llamar("enlace_pendiente").valor, nullptr);

  // Scan links and refused links: nothing stored, raised or emitted.
  app->limpiar_registro();
  // A scan link, an open link with an undecodable route and one with an uppercase key change
  // nothing and leave no trace.
  app->simular_enlace(R"(["kestrova://escanear?volver=/a", "kestrova://abrir/crm?ruta=/%FF", "kestrova://abrir/Crm"])");
  app->bombear();
  EXPECT_TRUE(app->registro().empty()) << app->registro().size();
  EXPECT_EQ(app.llamar("enlace_pendiente").valor, nullptr);

  // A link can also be set pending directly, and the command ignores unknown arguments.
  enlaces::dejar_pendiente(app.app(), Enlace{"crm", "/x"});
  EXPECT_EQ(app.llamar("enlace_pendiente", {{"otro", 1}}).valor, Json({{"clave", "crm"}, {"ruta", "/x"}}));
}

TEST(Enlaces, WindowFailuresDoNotStopTheEvent) {
  AppDePrueba app;
  // Only "show" fails: unminimise and focus are still attempted, and the event still goes out.
  app->fallar("ventana_mostrar", "no se puede");
  enlaces::recibir(app.app(), "kestrova://abrir/crm");
  app->bombear();
  EXPECT_EQ(operaciones_de_ventana(app),
            (std::vector<std::string>{"ventana_desminimizar main", "ventana_mostrar main", "ventana_enfocar main"}));
  EXPECT_EQ(app.eventos("abrir-producto").size(), 1u);
}

// An event whose payload cannot be serialised is dropped; the process goes on.
TEST(Enlaces, UnserialisablePayloadIsDropped) {
  AppDePrueba app;
  // Both payloads hold bytes that are not UTF-8; the broadcast and the targeted event are dropped
  // alike.
  app->emitir("abrir-producto", Json{{"clave", "crm"}, {"ruta", "/\xff"}});
  app->emitir_a("main", "descarga-terminada", Json("\xc3"));
  app->bombear();
  EXPECT_TRUE(app.eventos("abrir-producto").empty());
  EXPECT_TRUE(app.eventos("descarga-terminada").empty());
  // A valid event afterwards is delivered, so the dropped ones did not stop delivery.
  app->emitir("abrir-producto", Json{{"clave", "crm"}});
  app->bombear();
  EXPECT_EQ(app.eventos("abrir-producto").size(), 1u);
}

TEST(Enlaces, DriverLinksDoNotEndTheProcess) {
  prueba::CarpetaTemporal hogar;
  prueba::Sonda s({{"HOME", hogar.ruta()}, {"XDG_CONFIG_HOME", hogar.ruta() + "/config"}});
  // A refused link is still answered with ok null, and the process keeps running.
  s.enviar(Json{{"id", 1}, {"simular", "enlace"}, {"carga", R"(["kestrova://abrir/crm?ruta=/%FF"])"}});
  EXPECT_EQ(s.esperar_id(1), Json({{"id", 1}, {"ok", nullptr}}));
  s.enviar(Json{{"id", 2}, {"simular", "enlace"}, {"carga", R"(["kestrova://abrir/crm?ruta=/%C3%B1"])"}});
  EXPECT_EQ(s.esperar_id(2), Json({{"id", 2}, {"ok", nullptr}}));
  const Json enlace = {{"clave", "crm"}, {"ruta", "/\xc3\xb1"}};
  // The percent-encoded route arrives decoded; it is pending once, so the second read gives null.
  EXPECT_EQ(s.invocar("enlace_pendiente"), Json({{"id", 1000}, {"ok", enlace}}));
  EXPECT_EQ(s.invocar("enlace_pendiente"), Json({{"id", 1001}, {"ok", nullptr}}));
  int eventos = 0;
  // Only the valid link produced an "abrir-producto" event among everything the probe saw.
  for (const auto& j : s.vistas())
    if (j.value("evento", "") == "abrir-producto") {
      ++eventos;
      EXPECT_EQ(j["carga"], enlace);
    }
  EXPECT_EQ(eventos, 1);
  // Closing the program's input ends it with status 0.
  s.cerrar_entrada();
  EXPECT_EQ(s.esperar_fin(), 0);
}

}  // namespace
