// The public catalogue of products from the panel, and what both public lists share: the cleaning of
// their texts and a download that never fails, kept for 600 s and run by one caller at a time.
#pragma once

#include "base/sincro.hpp"
#include "nucleo/comandos.hpp"
#include "nucleo/http.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::catalogo {

struct ProductoPublico {
  std::string clave;
  std::string nombre;
  std::optional<std::string> resumen;
  bool operator==(const ProductoPublico&) const = default;
};

inline constexpr uint64_t kLimiteDeCuerpo = 524'288;
inline constexpr std::size_t kElementosExaminados = 50;
inline constexpr std::chrono::seconds kFrescura{600};
inline constexpr std::chrono::seconds kLimiteDePeticion{5};

// Trimmed of white space at both ends; nothing when empty, longer than `maximo` characters, or holding a
// character below U+0020 or in U+007F–U+009F.
std::optional<std::string> texto_limpio(std::string_view texto, std::size_t maximo);
// The cleaned catalogue of a body, or nothing when no entry is acceptable.
std::optional<std::vector<ProductoPublico>> validar(std::string_view cuerpo);
// {"clave", "nombre", "resumen"}, in that order.
Json json_de(const ProductoPublico& p);

// ---- a public list

// The last good list and when it was stored.
template <class T>
struct Cache {
  std::mutex mutex;
  std::optional<std::pair<shell::Instante, std::vector<T>>> guardada;
};

// True when the Content-Type value is of visible ASCII or tabs and contains "json".
bool tipo_json(const std::optional<std::string>& tipo);

// The list of `url` (GET, 5 s, no headers): the cached copy while fresher than 600 s, else a new download;
// when that fails in any way, the stored list however old, or an empty one. `descargando` is held for the
// whole call, the cache's lock only to read or replace it.
template <class T>
asio::awaitable<std::vector<T>> lista_publica(shell::App& app, base::MutexAsincrono& descargando, Cache<T>& cache,
                                              std::string url, uint64_t limite,
                                              std::function<std::optional<std::vector<T>>(std::string_view)> validar) {
  auto turno = co_await descargando.bloquear();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.guardada &&
        std::chrono::duration_cast<std::chrono::seconds>(app.ahora() - cache.guardada->first) < kFrescura)
      co_return cache.guardada->second;
  }
  std::optional<std::vector<T>> nueva;
  if (auto c = http::cliente()) {
    http::Peticion p;
    p.url = std::move(url);
    p.limite = kLimiteDePeticion;
    if (auto r = co_await (*c)->enviar(app, p); r && r->estado() == 200 && tipo_json(r->cabecera("Content-Type"))) {
      if (auto cuerpo = co_await http::cuerpo_limitado(std::move(*r), limite)) nueva = validar(*cuerpo);
    }
  }
  std::lock_guard lock(cache.mutex);
  if (nueva) {
    cache.guardada.emplace(app.ahora(), *nueva);
    co_return std::move(*nueva);
  }
  if (cache.guardada) co_return cache.guardada->second;
  co_return std::vector<T>{};
}

// The catalogue of the panel, never failing.
asio::awaitable<std::vector<ProductoPublico>> catalogo_publico(shell::App& app);
// Opens the panel's hiring page in the system browser.
Resultado<void> ver_catalogo_en_la_web(shell::App& app);

std::vector<Fila> filas();

}  // namespace kestrova::catalogo
