// The shell's vocabulary: JSON, errors and results, the clock, the package, rectangles and colours.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace shell {

using Json = nlohmann::ordered_json;

// A failed shell operation, with its own display text.
struct Error {
  std::string texto;
};
template <class T = void>
using Res = std::expected<T, Error>;

// Ends the process at once with a message on standard error: no unwinding, no recovery.
[[noreturn]] void fatal(std::string_view mensaje);

using Reloj = std::chrono::steady_clock;
using Instante = Reloj::time_point;
using Duracion = std::chrono::milliseconds;

struct Paquete {
  std::string nombre;         // product name
  std::string ejecutable;     // main executable
  std::string version;        // semantic version
  std::string identificador;  // reverse-domain application identifier
  std::string descripcion;
  std::string nombre_paquete;  // package name
};

// A rectangle in physical pixels, relative to the window's content area.
struct Rect {
  int64_t x = 0, y = 0;
  int64_t ancho = 0, alto = 0;
};

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

}  // namespace shell
