// The shell's own operations ("plugin:…") and its in-memory keychain, on the headless shell: the checks
// and answers that every backend shares.
#include "acceso/secretos.hpp"
#include "apoyo.hpp"
#include "config/configuracion.hpp"
#include "shell/instancia.hpp"
#include "shell/mensaje.hpp"

#include <gtest/gtest.h>

using prueba::AppDePrueba;
using shell::Json;

namespace {

TEST(Operaciones, ArgumentsAreCheckedTheSameForEveryShell) {
  struct Caso {
    std::string nombre;
    Json args;
    bool ok;
    Json valor;
  };
  const auto invalido = [](const char* clave, const std::string& op) {
    return Json("invalid args `" + std::string(clave) + "` for command `" + op + "`");
  };
  const Caso casos[] = {
      {"plugin:app|version", {}, true, "43.0.0"},
      {"plugin:so|plataforma", {}, true, "linux"},
      {"plugin:ventana|tema", {{"tema", "dark"}}, true, nullptr},
      {"plugin:ventana|tema", {{"tema", nullptr}}, true, nullptr},
      {"plugin:ventana|tema", Json::object(), true, nullptr},
      {"plugin:ventana|tema", {{"tema", "azul"}}, false, invalido("tema", "plugin:ventana|tema")},
      {"plugin:ventana|tema", {{"tema", 1}}, false, invalido("tema", "plugin:ventana|tema")},
      {"plugin:eventos|escuchar", {{"evento", "x"}}, true, nullptr},
      {"plugin:eventos|escuchar", Json::object(), false, invalido("evento", "plugin:eventos|escuchar")},
      {"plugin:eventos|dejar", {{"evento", 3}}, false, invalido("evento", "plugin:eventos|dejar")},
      {"plugin:vista|zoom", {{"factor", "1"}}, false, invalido("factor", "plugin:vista|zoom")},
      {"plugin:vista|zoom", {{"factor", 1.5}}, true, nullptr},
      {"plugin:abridor|abrir_url", {{"url", 5}}, false, invalido("url", "plugin:abridor|abrir_url")},
      {"plugin:abridor|abrir_url", {{"url", "file:///etc/passwd"}}, false, "url not allowed: file:///etc/passwd"},
      {"plugin:abridor|abrir_url", {{"url", "javascript:alert(1)"}}, false, "url not allowed: javascript:alert(1)"},
      {"plugin:abridor|abrir_url", {{"url", "MAILTO:ana@kestrova.com"}}, true, nullptr},
      {"plugin:abridor|abrir_url", {{"url", "HTTPS://kestrova.com/"}}, true, nullptr},
      {"plugin:abridor|mostrar", Json::object(), false, invalido("ruta", "plugin:abridor|mostrar")},
      {"plugin:actualizador|instalar", {{"id", 7}}, false, "no pending update with this id"},
      {"plugin:eventos|emitir", {}, false, "plugin:eventos|emitir is not available in this shell"},
  };
  AppDePrueba app;
  for (const auto& c : casos) {
    auto r = app.llamar(c.nombre, c.args);
    EXPECT_EQ(r.ok, c.ok) << c.nombre << " " << c.args.dump();
    EXPECT_EQ(r.valor, c.valor) << c.nombre << " " << c.args.dump();
  }
  // Only the allowed URLs reached the opener; the theme and the zoom were applied.
  std::vector<std::string> abiertas;
  for (const auto& o : app.ops("abrir_url")) abiertas.push_back(o["url"]);
  EXPECT_EQ(abiertas, (std::vector<std::string>{"MAILTO:ana@kestrova.com", "HTTPS://kestrova.com/"}));
  EXPECT_EQ(app->tema(), std::nullopt);
  EXPECT_EQ(app->vista("main")["zoom"], 1.5);
}

TEST(Operaciones, OnlyWindowsShowingTheApplicationsPageReachTheBridge) {
  AppDePrueba app;
  for (bool propia : {true, false}) {
    shell::EspecVentana e;
    e.etiqueta = propia ? "calculadora" : "ajena";
    e.pagina = "index.html?utilidad=calculadora";
    e.propia = propia;
    ASSERT_TRUE(app->crear_ventana(e));
    auto r = app.llamar("plugin:ventana|ocultar", Json::object(), e.etiqueta);
    EXPECT_EQ(r.valor, propia ? Json(nullptr) : Json("Command plugin:ventana|ocultar not allowed by ACL"));
  }
}

// Arguments nested past the bridge's limit are refused before any command decodes them (built here
// without recursion; the call moves them).
TEST(Operaciones, ThePageMessageNamesTheKeysAnArgumentGaveTwice) {
  auto m = shell::leer_mensaje(
      R"({"nombre":"abrir_producto","args":{"clave":"crm","zona":{"x":1,"y":2,"x":3,"y":4,"x":5,"n":{"a":1,"a":2}}},)"
      R"("otro":{"args":{"zona":{"b":1,"b":2}}}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->repetidas, (shell::Repetidas{{"zona", {"x", "y"}}}));
  EXPECT_EQ(m->args["zona"]["x"], 5);
}

TEST(Operaciones, ASecondLaunchsMessageIsBoundedAndReadsBack) {
  const std::string vacio = *shell::mensaje_de_instancia({""}, "/");
  const std::size_t resto = shell::kMaximoMensajeDeInstancia - vacio.size();
  for (const auto& [relleno, cabe] : std::vector<std::pair<std::size_t, bool>>{{resto, true}, {resto + 1, false}}) {
    const std::vector<std::string> args{std::string(relleno, 'a')};
    auto m = shell::mensaje_de_instancia(args, "/");
    ASSERT_EQ(m.has_value(), cabe) << relleno;
    if (cabe) {
      EXPECT_EQ(m->size(), shell::kMaximoMensajeDeInstancia);
      auto l = shell::leer_mensaje_de_instancia(*m);
      ASSERT_TRUE(l);
      EXPECT_EQ(l->args, args);
      EXPECT_EQ(l->cwd, "/");
    } else {
      EXPECT_EQ(m.error().texto,
                "the arguments are too long to hand to the running instance (1048577 bytes, at most "
                "1048576)");
    }
  }
}

TEST(Operaciones, DeeplyNestedArgumentsAreRefusedUnread) {
  AppDePrueba app;
  for (const auto& [niveles, ok] : std::vector<std::pair<int, bool>>{{10000, false}, {512, true}, {513, false}}) {
    // Built afresh for each call and moved in: copying it would recurse.
    const auto anidados = [niveles] {
      Json args = {{"otro", 1}};
      Json* v = &args["ajustes"];
      for (int i = 2; i <= niveles; ++i) {
        *v = Json::array({nullptr});
        v = &(*v)[0];
      }
      return args;
    };
    for (const std::string nombre : {"ajustes_guardar", "plugin:app|version"}) {
      auto r = app.llamar(nombre, anidados());
      if (ok) {
        EXPECT_FALSE(r.valor.is_string() && r.valor.get<std::string>().find("nested deeper") != std::string::npos)
            << niveles;
      } else {
        EXPECT_EQ(r.valor, "invalid args `ajustes` for command `" + nombre + "`: nested deeper than 512 levels")
            << niveles;
      }
    }
  }
}

TEST(Llavero, TheInMemoryKeychainLockedOrUnreachable) {
  using E = shell::LlaveroEnMemoria::Estado;
  namespace llavero = kestrova::secretos::llavero;
  AppDePrueba app;
  auto& l = *app->llavero_en_memoria();
  auto ver = [&](const std::string& cuenta) {
    auto r = llavero::leer(l, cuenta);
    return !r ? r.error().mensaje() : *r ? "=" + **r : "none";
  };
  ASSERT_TRUE(llavero::escribir(l, kestrova::secretos::kCuentaBloqueo, "1"));
  EXPECT_EQ(ver(kestrova::secretos::kCuentaBloqueo), "=1");
  EXPECT_TRUE(prueba::correr(app.app(), kestrova::secretos::bloqueo_activo(app.app())));

  l.fijar_estado(E::Bloqueado);
  EXPECT_EQ(ver(kestrova::secretos::kCuentaBloqueo), "error interno: llavero: Cannot get secret of a locked object");
  EXPECT_EQ(ver("nunca-escrita"), "none");
  EXPECT_FALSE(llavero::escribir(l, "nunca-escrita", "x"));
  EXPECT_TRUE(llavero::borrar(l, "nunca-escrita"));
  EXPECT_FALSE(llavero::borrar(l, kestrova::secretos::kCuentaBloqueo));
  EXPECT_FALSE(kestrova::secretos::bloqueo_activo(l));

  l.fijar_estado(E::Inalcanzable);
  for (const auto& cuenta : {kestrova::secretos::kCuentaBloqueo, "nunca-escrita"})
    EXPECT_TRUE(ver(cuenta).starts_with("error interno: llavero: ")) << ver(cuenta);
  EXPECT_FALSE(llavero::borrar(l, "nunca-escrita"));

  l.fijar_estado(E::Abierto);
  EXPECT_EQ(ver(kestrova::secretos::kCuentaBloqueo), "=1");
}

TEST(Llavero, TheDriverLocksOrCutsTheKeychain) {
  prueba::CarpetaTemporal hogar;
  prueba::Sonda s({{"HOME", hogar.ruta()}, {"XDG_CONFIG_HOME", hogar.ruta() + "/config"}});
  s.enviar(Json{{"id", 1}, {"simular", "llavero"}, {"estado", "inalcanzable"}});
  EXPECT_EQ(s.esperar_id(1), Json({{"id", 1}, {"ok", nullptr}}));
  auto r = s.invocar("sesion_actual");
  ASSERT_TRUE(r && r->contains("error")) << (r ? r->dump() : "");
  EXPECT_EQ((*r)["error"]["kind"], "interno");
  EXPECT_TRUE((*r)["error"]["message"].get<std::string>().starts_with("error interno: llavero: "));
  s.enviar(Json{{"id", 2}, {"simular", "llavero"}, {"estado", "abierto"}});
  EXPECT_EQ(s.esperar_id(2), Json({{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(s.invocar("sesion_actual"), Json({{"id", 1001}, {"ok", nullptr}}));
  s.enviar(Json{{"id", 3}, {"simular", "llavero"}, {"estado", "roto"}});
  EXPECT_TRUE(s.leer()->contains("error"));
}

}  // namespace
