// The public list of ready-made solutions, from the public host of the platform's maker.
#pragma once

#include "nucleo/comandos.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::soluciones {

struct Solucion {
  std::string id;
  std::string nombre;
  bool operator==(const Solucion&) const = default;
};

inline constexpr uint64_t kLimiteDeCuerpo = 262'144;
inline constexpr std::size_t kElementosExaminados = 200;

// The cleaned list of a body, or nothing when no entry is acceptable.
std::optional<std::vector<Solucion>> validar(std::string_view cuerpo);
// {"id", "nombre"}, in that order.
Json json_de(const Solucion& s);

// The list's URL: the build's solutions host (or the base given to `sustituir_base`) followed by
// "/api/publico/soluciones".
std::string url();
// Replaces the host's base URL for the rest of the process. Only the headless driver calls it, before
// start, so that a check can serve the list from a local server.
void sustituir_base(std::string base);

// The solutions list, never failing.
asio::awaitable<std::vector<Solucion>> soluciones_publicas(shell::App& app);

std::vector<Fila> filas();

}  // namespace kestrova::soluciones
