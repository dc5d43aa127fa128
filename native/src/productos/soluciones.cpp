/*
 * Fetches, validates and caches the public solutions list. The module-wide cache and asynchronous
 * mutex are handed to catalogo::lista_publica on every call, so all callers share them. validar
 * turns a raw body into a deduplicated list of cleaned entries. The list's URL comes from a
 * build-time base that a mutex-guarded override can replace.
 */
#include "productos/soluciones.hpp"

#include "nucleo/lector_json.hpp"
#include "productos/catalogo.hpp"

#include <mutex>
#include <set>

#ifndef KESTROVA_SOLUCIONES_PREDETERMINADO
#error "KESTROVA_SOLUCIONES_PREDETERMINADO must name the base URL of the public solutions host"
#endif

namespace kestrova::soluciones {

namespace {

// Shared by every soluciones_publicas call.
catalogo::Cache<Solucion> CACHE;
base::MutexAsincrono DESCARGANDO;

std::mutex base_mutex;
std::optional<std::string> base_sustituida;

// Accepts 1 to 40 characters, each a lowercase ASCII letter, a digit or an underscore.
bool id_valido(std::string_view id) {
  if (id.empty() || id.size() > 40) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

std::optional<std::vector<Solucion>> validar(std::string_view cuerpo) {
  if (cuerpo.size() > kLimiteDeCuerpo) return std::nullopt;
  auto j = lector_json::leer(cuerpo);
  if (!j || !j->is_array()) return std::nullopt;
  std::vector<Solucion> r;
  std::set<std::string> vistos;
  std::size_t examinados = 0;
  for (const auto& e : *j) {
    // Skipped elements count too, so at most kElementosExaminados elements are looked at.
    if (examinados++ == kElementosExaminados) break;
    if (!e.is_object()) continue;
    auto id = e.find("id");
    auto nombre = e.find("nombre");
    if (id == e.end() || !id->is_string() || nombre == e.end() || !nombre->is_string()) continue;
    const std::string& i = id->get_ref<const std::string&>();
    if (!id_valido(i)) continue;
    auto limpio = catalogo::texto_limpio(nombre->get_ref<const std::string&>(), 80);
    // The id is recorded only after the name cleans, so an entry dropped for its name does not
    // block a later entry with the same id; for a repeated id the first valid entry stays.
    if (!limpio || !vistos.insert(i).second) continue;
    r.push_back(Solucion{i, std::move(*limpio)});
  }
  // An answer with no acceptable entry is treated like an invalid one.
  if (r.empty()) return std::nullopt;
  return r;
}

Json json_de(const Solucion& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["nombre"] = s.nombre;
  return j;
}

std::string url() {
  std::lock_guard lock(base_mutex);
  return base_sustituida.value_or(KESTROVA_SOLUCIONES_PREDETERMINADO) + "/api/publico/soluciones";
}

void sustituir_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::lock_guard lock(base_mutex);
  base_sustituida = std::move(base);
}

asio::awaitable<std::vector<Solucion>> soluciones_publicas(shell::App& app) {
  std::function<std::optional<std::vector<Solucion>>(std::string_view)> validacion = validar;
  auto tarea = catalogo::lista_publica(app, DESCARGANDO, CACHE, url(), kLimiteDeCuerpo, std::move(validacion));
  co_return co_await std::move(tarea);
}

std::vector<Fila> filas() {
  std::vector<Fila> f;
  f.push_back(asincrono("soluciones_publicas", [](Llamador quien) -> asio::awaitable<Resultado<Json>> {
    auto lista = co_await soluciones_publicas(quien.app);
    Json r = Json::array();
    for (const auto& s : lista) r.push_back(json_de(s));
    co_return r;
  }));
  return f;
}

}  // namespace kestrova::soluciones
