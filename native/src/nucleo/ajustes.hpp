// The person's settings: one JSON file in the configuration folder, read and written whole for the
// front-end, normalised on every read and save.
#pragma once

#include "nucleo/comandos.hpp"
#include "nucleo/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct ElementoPortapapeles {
  std::string id;
  std::string texto;
  std::optional<std::string> etiqueta;
  bool fijado = false;

  bool operator==(const ElementoPortapapeles&) const = default;
};

// The product views' zoom factor is kept within these bounds.
inline constexpr double kZoomProductosMinimo = 0.5;
inline constexpr double kZoomProductosMaximo = 2.0;

struct Ajustes {
  std::string tema = "sistema";
  double zoom_ui = 1.0;
  std::optional<double> zoom_productos;
  std::vector<std::string> recientes;
  std::vector<ElementoPortapapeles> portapapeles;

  // The record within its bounds; never fails.
  static Ajustes sanear(Ajustes a);

  bool operator==(const Ajustes&) const = default;
};

namespace ajustes {

// The path of "ajustes.json" in the configuration folder.
Resultado<std::string> ruta(shell::App& app);

// A record from a JSON value by the reading rules; the reader's description of the fault otherwise.
std::expected<Ajustes, std::string> desde_json(const Json& v);
// A record from the file's text: one JSON value with nothing around it but JSON white space, no key
// repeated in any object.
std::expected<Ajustes, std::string> desde_texto(std::string_view texto);

Json a_json(const Ajustes& a);
// The file's form: pretty-printed, two spaces per level, no final line feed.
std::string a_texto(const Ajustes& a);

// The file's record normalised, or the defaults when it cannot be read.
Ajustes leer(const std::string& ruta);
// Normalises and saves the record, creating the folder; answers what was saved.
Resultado<Ajustes> guardar(const std::string& ruta, Ajustes a);

// `ajustes_leer` and `ajustes_guardar`.
std::vector<Fila> filas();

}  // namespace ajustes

template <>
struct Decodificar<Ajustes> {
  static std::expected<Ajustes, std::string> desde(const Json& v) { return ajustes::desde_json(v); }
};

}  // namespace kestrova
