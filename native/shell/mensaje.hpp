// A page call's text as the bridge reads it, and the bound on how deep its arguments may be nested.
#pragma once

#include "shell.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Arguments of a page call nested deeper than this (the argument object is level 1) are refused with the
// bridge's invalid-arguments error before anything copies or decodes them.
inline constexpr std::size_t kProfundidadMaxima = 512;
// The bridge's answer to arguments nested too deep under `clave`.
std::string error_de_profundidad(std::string_view comando, std::string_view clave);
// The first argument (a member of `args`) nested deeper than kProfundidadMaxima; none when all fit.
std::optional<std::string> argumento_profundo(const Json& args);

// A page call read from its JSON text {"nombre": …, "args": {…}}, without building anything nested deeper
// than kProfundidadMaxima: such arguments are left out and `profunda` names the argument that held them.
struct MensajeDePagina {
  std::string nombre;
  Json args = Json::object();
  std::optional<std::string> profunda;
  Repetidas repetidas;  // of the arguments' own objects
};
// nullopt when the text is not a call.
std::optional<MensajeDePagina> leer_mensaje(std::string_view texto);
// A JSON text read whole (discarded when it is not JSON), with the keys repeated in the argument objects
// of its member "args".
Json leer_con_repetidas(std::string_view texto, Repetidas& repetidas);

// The text of an answer to a page call: {"ok":…,"valor":…}, texts that are not UTF-8 mended.
std::string sobre_de_respuesta(bool ok, const Json& valor);

}  // namespace shell
