// kestrova-sonda: the native side on the headless shell, driven by JSON lines on standard input and
// answering with JSON lines on standard output (see README.md next to this file).
#include "lib.hpp"
#include "nucleo/portapapeles.hpp"
#include "productos/soluciones.hpp"
#include "shell/headless/headless.hpp"
#include "shell/mensaje.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using shell::Json;
using shell::headless::Aplicacion;

// Serialises output from the reader-dispatched callbacks and the registration hook, so lines from
// different threads never interleave.
std::mutex salida_mutex;

void escribir(const Json& j) {
  // An indent of -1 keeps the dump on one line, and the replace handler swaps invalid UTF-8 for
  // U+FFFD instead of throwing; the text is built before the lock is taken so the lock stays
  // short.
  std::string linea = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard lock(salida_mutex);
  std::fwrite(linea.data(), 1, linea.size(), stdout);
  std::fputc('\n', stdout);
  // Flushing after every line lets the driver read each answer as soon as it is written.
  std::fflush(stdout);
}

// Guards app_viva, which the reader thread reads and the exit hook clears.
std::mutex app_mutex;
// Set once the headless application is built and cleared by olvidar_app on exit; the reader thread
// stops posting lines once it is null.
Aplicacion* app_viva = nullptr;

void olvidar_app() {
  std::lock_guard lock(app_mutex);
  app_viva = nullptr;
}

// Builds {"id": id, clave: valor}; callers pass "ok" or "error" as clave, so the driver can match
// each answer to its request.
Json respuesta(const Json& id, const char* clave, Json valor) {
  Json r = Json::object();
  r["id"] = id;
  r[clave] = std::move(valor);
  return r;
}

// Falls back to por_defecto when the member is absent or is not a string; for example {"url": 3}
// gives "" for "url".
std::string texto(const Json& o, const char* clave, std::string por_defecto = {}) {
  auto i = o.find(clave);
  return i != o.end() && i->is_string() ? i->get<std::string>() : por_defecto;
}

// A boolean member: `si_falta` when it is absent or not a boolean.
bool bandera(const Json& o, const char* clave, bool si_falta) {
  auto i = o.find(clave);
  return i != o.end() && i->is_boolean() ? i->get<bool>() : si_falta;
}

// Why a simulation has no result: a malformed line, or (`de_la_llamada`) an answer to its id.
struct Falla {
  std::string texto;
  // When true, the failure is answered as an "error" carrying the request's id; when false it is a
  // bare {"error": …} with no id.
  bool de_la_llamada = false;
  Falla(std::string t, bool llamada = false) : texto(std::move(t)), de_la_llamada(llamada) {}
  // Lets std::unexpected("…") build a malformed-line failure directly, with de_la_llamada left
  // false.
  Falla(const char* t) : texto(t) {}
};

std::unexpected<Falla> sin_vista(const std::string& etiqueta) {
  // Marked as the call's own failure, so the answer carries the request id.
  return std::unexpected(Falla("no web view `" + etiqueta + "`", true));
}

// Answers the simulation's result, or why there is none.
std::expected<Json, Falla> simular(Aplicacion& app, const std::string& tipo, const Json& o) {
  // Read once for every kind; an absent label becomes the empty string and is passed on as is.
  const std::string etiqueta = texto(o, "etiqueta");
  if (tipo == "cerrar") return Json(app.simular_cierre(etiqueta));
  if (tipo == "segunda-instancia") {
    std::vector<std::string> args;
    // Non-string items in `args` are dropped rather than rejected.
    if (auto i = o.find("args"); i != o.end() && i->is_array())
      for (const auto& a : *i)
        if (a.is_string()) args.push_back(a.get<std::string>());
    app.simular_segunda_instancia(std::move(args), texto(o, "cwd"));
    return Json(nullptr);
  }
  if (tipo == "enlace") {
    auto i = o.find("carga");
    if (i == o.end() || !i->is_string()) return std::unexpected("`carga` must be the payload text");
    app.simular_enlace(i->get<std::string>());
    return Json(nullptr);
  }
  if (tipo == "reloj") {
    auto i = o.find("avanzar_ms");
    // Only a non-negative integer passes; for example 1500 advances the clock by 1.5 s, while -1
    // or 2.5 is refused as a malformed line.
    if (i == o.end() || !i->is_number_unsigned()) return std::unexpected("`avanzar_ms` must be a whole number");
    app.avanzar(std::chrono::milliseconds(i->get<uint64_t>()));
    return Json(nullptr);
  }
  if (tipo == "navegacion") {
    auto r = app.simular_navegacion(etiqueta, texto(o, "url"), bandera(o, "gesto", true));
    if (!r) return sin_vista(etiqueta);
    return Json(*r);
  }
  if (tipo == "carga-principal") {
    auto r = app.simular_carga_principal(etiqueta, texto(o, "url"));
    if (!r) return sin_vista(etiqueta);
    return Json(*r);
  }
  if (tipo == "respuesta") {
    const shell::politica::Respuesta r{.url = texto(o, "url"),
                                       .principal = bandera(o, "principal", true),
                                       .adjunto = bandera(o, "adjunto", false),
                                       .mostrable = bandera(o, "mostrable", true)};
    auto d = app.simular_respuesta(etiqueta, r);
    if (!d) return sin_vista(etiqueta);
    // Maps the policy destination to its text; a value outside the three cases falls through to
    // null.
    switch (*d) {
      case shell::politica::Destino::Mostrar: return Json("mostrar");
      case shell::politica::Destino::Descargar: return Json("descargar");
      case shell::politica::Destino::Parar: return Json("parar");
    }
    return Json(nullptr);
  }
  if (tipo == "carga-fallida") {
    auto r = app.simular_carga_fallida(etiqueta, texto(o, "url"), bandera(o, "detenida", false));
    if (!r) return sin_vista(etiqueta);
    return Json(*r);
  }
  if (tipo == "nueva-ventana") {
    if (!app.simular_nueva_ventana(etiqueta, texto(o, "url"), bandera(o, "gesto", true))) return sin_vista(etiqueta);
    return Json(false);
  }
  if (tipo == "carga") {
    if (!app.simular_carga(etiqueta, texto(o, "url"), bandera(o, "terminada", true))) return sin_vista(etiqueta);
    return Json(nullptr);
  }
  if (tipo == "descarga") {
    auto d = o.find("descarga");
    // When the request names no download id, a fresh one comes from the application, and it is
    // echoed in the answer so a later fin-descarga can name it.
    const uint64_t id = d != o.end() && d->is_number_unsigned() ? d->get<uint64_t>() : app.nueva_descarga();
    auto r = app.simular_descarga(etiqueta, texto(o, "url"), texto(o, "destino"), id);
    if (!r) return sin_vista(etiqueta);
    return Json{{"permitida", r->first}, {"destino", r->second}, {"descarga", id}};
  }
  if (tipo == "fin-descarga") {
    // ruta and id stay empty when absent or of the wrong type, and `ok` defaults to false.
    std::optional<std::string> ruta;
    if (auto i = o.find("ruta"); i != o.end() && i->is_string()) ruta = i->get<std::string>();
    std::optional<uint64_t> id;
    if (auto d = o.find("descarga"); d != o.end() && d->is_number_unsigned()) id = d->get<uint64_t>();
    if (!app.simular_fin_descarga(etiqueta, texto(o, "url"), ruta, bandera(o, "ok", false), id))
      return sin_vista(etiqueta);
    return Json(nullptr);
  }
  if (tipo == "fin-proceso") {
    // Existence is checked first because simular_fin_de_proceso's result is not used; `motivo`
    // defaults to "crashed".
    if (!app.existe_vista(etiqueta)) return sin_vista(etiqueta);
    app.simular_fin_de_proceso(etiqueta, texto(o, "motivo", "crashed"));
    return Json(nullptr);
  }
  if (tipo == "url") {
    if (!app.fijar_url(etiqueta, texto(o, "url"))) return sin_vista(etiqueta);
    return Json(nullptr);
  }
  if (tipo == "reposo") {
    if (!app.reposar()) return std::unexpected(Falla("the runtime did not come to rest", true));
    return Json(nullptr);
  }
  if (tipo == "vista") return app.vista(etiqueta);
  if (tipo == "portapapeles") {
    // Yields nothing for an absent, non-array or empty member, or for any non-string element, so a
    // returned argv has at least one string.
    auto linea = [&](const char* clave) -> std::optional<std::vector<std::string>> {
      auto i = o.find(clave);
      if (i == o.end() || !i->is_array() || i->empty()) return std::nullopt;
      std::vector<std::string> argv;
      for (const auto& a : *i) {
        if (!a.is_string()) return std::nullopt;
        argv.push_back(a.get<std::string>());
      }
      return argv;
    };
    auto copiar = linea("copiar");
    auto pegar = linea("pegar");
    // Both lists must be valid, otherwise the tools are left unchanged.
    if (!copiar || !pegar) return std::unexpected("`copiar` and `pegar` must be non-empty arrays of strings");
    kestrova::portapapeles::fijar_herramientas({std::move(*copiar), std::move(*pegar)});
    return Json(nullptr);
  }
  if (tipo == "fallar") {
    app.fallar(texto(o, "op"), texto(o, "texto"));
    return Json(nullptr);
  }
  // This branch must come before the next one: without `estado` it reads and writes entries, and
  // with it the other branch sets the keyring state.
  if (tipo == "llavero" && !o.contains("estado")) {
    auto* llavero = app.llavero_en_memoria();
    const std::string servicio = app.paquete().identificador;
    if (auto i = o.find("entradas"); i != o.end()) {
      // Every value is checked in one pass before any write, so a bad value leaves the keyring
      // untouched.
      if (!i->is_object()) return std::unexpected("`entradas` must be an object of texts or nulls");
      for (const auto& [cuenta, valor] : i->items())
        if (!valor.is_string() && !valor.is_null())
          return std::unexpected("`entradas` must be an object of texts or nulls");
      // A null value calls poner with nullopt; entries are kept under the package identifier as
      // the service.
      for (const auto& [cuenta, valor] : i->items())
        llavero->poner(servicio, cuenta,
                       valor.is_null() ? std::nullopt : std::optional<std::string>(valor.get<std::string>()));
    }
    // The answer lists all entries for the service after the writes.
    Json todas = Json::object();
    for (const auto& [cuenta, valor] : llavero->entradas(servicio)) todas[cuenta] = valor;
    return todas;
  }
  if (tipo == "llavero") {
    using E = shell::LlaveroEnMemoria::Estado;
    const std::string estado = texto(o, "estado");
    const auto e = estado == "abierto"        ? std::optional<E>(E::Abierto)
                   : estado == "bloqueado"    ? std::optional<E>(E::Bloqueado)
                   : estado == "inalcanzable" ? std::optional<E>(E::Inalcanzable)
                                              : std::nullopt;
    if (!e) return std::unexpected(Falla("`estado` must be \"abierto\", \"bloqueado\" or \"inalcanzable\""));
    app.llavero_en_memoria()->fijar_estado(*e);
    return Json(nullptr);
  }
  // An unknown kind is a line-level error, answered without the id.
  return std::unexpected(Falla("unknown simulation `" + tipo + "`"));
}

void atender_linea(Aplicacion& app, const std::string& linea) {
  // Blank lines are skipped without any answer.
  if (linea.find_first_not_of(" \t\r") == std::string::npos) return;
  // A call's arguments are read as the page bridge reads them: a key repeated in an argument is seen.
  shell::Repetidas repetidas;
  Json o = shell::leer_con_repetidas(linea, repetidas);
  // A parse failure comes back as a discarded value rather than an exception.
  if (o.is_discarded()) return escribir(Json{{"error", "the line is not JSON"}});
  if (!o.is_object()) return escribir(Json{{"error", "the line is not a JSON object"}});
  // Copied, and null when absent, so answers can echo it even after `o` is gone.
  const Json id = o.contains("id") ? o["id"] : Json(nullptr);

  // The first key present decides the request: `invocar`, then `simular`, then `salir`.
  if (auto i = o.find("invocar"); i != o.end()) {
    if (!i->is_string()) return escribir(Json{{"error", "`invocar` must be a command name"}});
    Json args = Json::object();
    // Without `args` the command gets an empty object.
    if (auto a = o.find("args"); a != o.end()) args = std::move(*a);  // moved: it may be deeply nested
    std::string ventana = texto(o, "ventana", "main");
    std::string pagina = texto(o, "pagina");
    app.llamar(
        i->get<std::string>(), std::move(args), ventana, pagina,
        [id](bool ok, Json v) { escribir(respuesta(id, ok ? "ok" : "error", std::move(v))); }, std::move(repetidas));
    return;
  }
  if (auto i = o.find("simular"); i != o.end()) {
    if (!i->is_string()) return escribir(Json{{"error", "`simular` must be a simulation kind"}});
    auto r = simular(app, i->get<std::string>(), o);
    if (!r && r.error().de_la_llamada) return escribir(respuesta(id, "error", r.error().texto));
    if (!r) return escribir(Json{{"error", r.error().texto}});
    return escribir(respuesta(id, "ok", std::move(*r)));
  }
  if (auto i = o.find("salir"); i != o.end()) {
    // The acknowledgement is written before salir, so the driver sees it before the process ends.
    escribir(respuesta(id, "ok", nullptr));
    app.salir(0);
    return;
  }
  escribir(Json{{"error", "the line has neither `invocar`, `simular` nor `salir`"}});
}

bool es_reposo(const std::string& linea) {
  // A cheap substring test skips parsing for most lines; the parse runs with exceptions off, so
  // malformed text just yields false.
  if (linea.find("reposo") == std::string::npos) return false;
  Json o = Json::parse(linea, nullptr, false);
  return o.is_object() && o.value("simular", Json()) == "reposo";
}

// Runs on a detached thread and posts each stdin line to the main thread in order.
void leer_entrada() {
  std::string linea;
  while (std::getline(std::cin, linea)) {
    // The lines after a rest are handed over once it is answered: it serves the main thread meanwhile.
    auto hecho = std::make_shared<std::promise<void>>();
    const bool esperar = es_reposo(linea);
    std::future<void> respondida = hecho->get_future();
    {
      // The lock is held while posting, so the exit hook cannot clear the pointer between the
      // check and its use.
      std::lock_guard lock(app_mutex);
      // Once the application is gone, the remaining input is ignored.
      if (!app_viva) return;
      Aplicacion* app = app_viva;
      app->en_principal([app, linea, hecho] {
        atender_linea(*app, linea);
        hecho->set_value();
      });
    }
    // Only a rest line blocks the reader, so for "reposo" followed by "invocar" the invocation is
    // posted after the rest has been answered.
    if (esperar) respondida.wait();
  }
  // At end of input the application is told to exit with status 0, if it still exists.
  std::lock_guard lock(app_mutex);
  if (app_viva) app_viva->salir(0);
}

}  // namespace

int main() {
  // Ignoring SIGPIPE means writing after the driver has closed its end fails in fwrite rather than
  // killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Only the driver reads it: a check may serve the public solutions list from a local server.
  if (const char* base = std::getenv("KESTROVA_SOLUCIONES_URL"); base && *base)
    kestrova::soluciones::sustituir_base(base);
  // Hooks are registered and the pointer is published before the reader thread starts, so the
  // first line already finds a live application.
  shell::headless::al_construir([](Aplicacion& app) {
    // Each registered operation is written as its own line without an id.
    app.al_registrar([](const Json& op) { escribir(op); });
    app.al_salir(olvidar_app);
    {
      std::lock_guard lock(app_mutex);
      app_viva = &app;
    }
    std::thread(leer_entrada).detach();
  });
  // A black-box check may point the update service at a feed, key and file of its own.
  int estado = kestrova::run([](shell::Contexto& c) {
    // Only non-empty values override the context's defaults.
    if (const char* v = std::getenv("KESTROVA_ACTUALIZACIONES_URL"); v && *v) c.actualizador_url = v;
    if (const char* v = std::getenv("KESTROVA_ACTUALIZACIONES_CLAVE"); v && *v) c.clave_publica = v;
    if (const char* v = std::getenv("KESTROVA_ACTUALIZACIONES_DESTINO"); v && *v) c.actualizador_destino = v;
  });
  // std::_Exit neither flushes stdio nor runs exit handlers, so pending output is flushed here
  // first.
  std::fflush(stdout);
  std::_Exit(estado);
}
