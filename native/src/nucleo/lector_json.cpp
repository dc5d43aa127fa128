#include "nucleo/lector_json.hpp"

#include <set>
#include <vector>

namespace kestrova::lector_json {

namespace {

struct Repetida {
  std::string clave;
};

// "line L, column C" of byte `i`, both counted from 1.
std::string posicion(std::string_view texto, std::size_t i) {
  std::size_t linea = 1, inicio = 0;
  for (std::size_t k = 0; k < i; ++k)
    if (texto[k] == '\n') ++linea, inicio = k + 1;
  return "line " + std::to_string(linea) + ", column " + std::to_string(i - inicio + 1);
}

}  // namespace

std::expected<Json, std::string> leer(std::string_view texto, Claves claves) {
  // The JSON lexer takes a NUL byte for the end of its input and would not see what follows it. No JSON
  // text holds one (inside a string it must be escaped), so the first one is a fault.
  if (const auto nul = texto.find('\0'); nul != std::string_view::npos)
    return std::unexpected("parse error at " + posicion(texto, nul) + ": NUL byte");

  // One set of keys per open object.
  std::vector<std::set<std::string>> abiertos;
  Json::parser_callback_t vigilar = [&](int, Json::parse_event_t evento, Json& valor) {
    switch (evento) {
      case Json::parse_event_t::object_start: abiertos.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!abiertos.empty()) abiertos.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!abiertos.empty() && !abiertos.back().insert(valor.get<std::string>()).second)
          throw Repetida{valor.get<std::string>()};
        break;
      default: break;
    }
    return true;
  };
  try {
    return Json::parse(texto, claves == Claves::unicas ? vigilar : nullptr);
  } catch (const Repetida& r) {
    return std::unexpected("duplicate field `" + r.clave + "`");
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace kestrova::lector_json
