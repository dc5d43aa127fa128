/*
 * Fetches the public product catalog from the panel and validates it. `validar` parses the
 * response body and keeps only well-formed entries. `catalogo_publico` passes it, together with
 * the shared CACHE and DESCARGANDO, to `lista_publica`. `filas` exposes the list as JSON, along
 * with a command that opens the panel's "/contratar" page in the browser.
 */
#include "productos/catalogo.hpp"

#include "base/caracteres.hpp"
#include "nucleo/lector_json.hpp"
#include "nucleo/panel.hpp"
#include "nucleo/soporte.hpp"

#include <set>

namespace kestrova::catalogo {

namespace {

// Shared by every call of `catalogo_publico` in the process.
Cache<ProductoPublico> CACHE;
base::MutexAsincrono DESCARGANDO;

using base::es_control;

bool clave_valida(std::string_view k) {
  // Keys are 1 to 40 bytes of lowercase ASCII letters, digits, "_" or "-". "Abc" is refused
  // because of its capital letter.
  if (k.empty() || k.size() > 40) return false;
  for (char c : k)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace

std::optional<std::string> texto_limpio(std::string_view texto, std::size_t maximo) {
  // Trims before checking, so the limit counts scalar values without surrounding white space, and
  // a text of spaces only is refused as empty.
  const std::u32string t = soporte::recortar(soporte::decodificar(texto));
  if (t.empty() || t.size() > maximo) return std::nullopt;
  for (char32_t c : t)
    if (es_control(c)) return std::nullopt;
  return soporte::codificar(t);
}

std::optional<std::vector<ProductoPublico>> validar(std::string_view cuerpo) {
  // Checks the size before parsing. The reader also refuses repeated keys, so a body with two
  // "productos" fields is rejected.
  if (cuerpo.size() > kLimiteDeCuerpo) return std::nullopt;
  auto j = lector_json::leer(cuerpo);
  if (!j || !j->is_object()) return std::nullopt;
  auto lista = j->find("productos");
  if (lista == j->end() || !lista->is_array()) return std::nullopt;
  std::vector<ProductoPublico> r;
  std::set<std::string> vistas;
  std::size_t examinados = 0;
  for (const auto& e : *lista) {
    // At most kElementosExaminados entries are looked at, counting the ones that are skipped.
    if (examinados++ == kElementosExaminados) break;
    if (!e.is_object()) continue;
    auto clave = e.find("clave");
    auto nombre = e.find("nombre");
    if (clave == e.end() || !clave->is_string() || nombre == e.end() || !nombre->is_string()) continue;
    auto limpio = texto_limpio(nombre->get_ref<const std::string&>(), 60);
    if (!limpio) continue;
    const std::string& k = clave->get_ref<const std::string&>();
    // Entries with a bad key, a bad name or a key already seen are dropped; for a repeated key,
    // the first entry wins.
    if (!clave_valida(k) || !vistas.insert(k).second) continue;
    ProductoPublico p{k, std::move(*limpio), std::nullopt};
    if (auto resumen = e.find("resumen"); resumen != e.end() && resumen->is_string())
      p.resumen = texto_limpio(resumen->get_ref<const std::string&>(), 400);
    r.push_back(std::move(p));
  }
  // A list with no usable entry counts as a failed validation.
  if (r.empty()) return std::nullopt;
  return r;
}

Json json_de(const ProductoPublico& p) {
  Json j = Json::object();
  j["clave"] = p.clave;
  j["nombre"] = p.nombre;
  // A missing summary is sent as JSON null, so the "resumen" key is always present.
  j["resumen"] = p.resumen ? Json(*p.resumen) : Json(nullptr);
  return j;
}

bool tipo_json(const std::optional<std::string>& tipo) {
  if (!tipo) return false;
  for (unsigned char c : *tipo)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  // Any printable-ASCII type containing "json" passes, for example "application/problem+json". A
  // control byte refuses it.
  return tipo->find("json") != std::string::npos;
}

asio::awaitable<std::vector<ProductoPublico>> catalogo_publico(shell::App& app) {
  std::string url = panel::url() + "/api/publico/catalogo";
  std::function<std::optional<std::vector<ProductoPublico>>(std::string_view)> validacion = validar;
  auto tarea = lista_publica(app, DESCARGANDO, CACHE, std::move(url), kLimiteDeCuerpo, std::move(validacion));
  co_return co_await std::move(tarea);
}

Resultado<void> ver_catalogo_en_la_web(shell::App& app) {
  if (auto r = app.abrir_url(panel::url() + "/contratar"); !r)
    return fallo(AppError::interno("no se pudo abrir el navegador: " + r.error().texto));
  return {};
}

std::vector<Fila> filas() {
  std::vector<Fila> f;
  f.push_back(asincrono("catalogo_publico", [](Llamador quien) -> asio::awaitable<Resultado<Json>> {
    auto lista = co_await catalogo_publico(quien.app);
    Json r = Json::array();
    for (const auto& p : lista) r.push_back(json_de(p));
    co_return r;
  }));
  f.push_back(sincrono("ver_catalogo_en_la_web", [](Llamador& quien) -> Resultado<Json> {
    if (auto r = ver_catalogo_en_la_web(quien.app); !r) return fallo(r.error());
    return Json(nullptr);
  }));
  return f;
}

}  // namespace kestrova::catalogo
