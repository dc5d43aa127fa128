// What a second launch hands to the running instance: its arguments and working folder as one JSON message,
// at most kMaximoMensajeDeInstancia bytes.
#pragma once

#include "shell.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr std::size_t kMaximoMensajeDeInstancia = 1 << 20;

// The message, or the error of arguments too long to be handed over (the launch must then fail).
Res<std::string> mensaje_de_instancia(const std::vector<std::string>& args, const std::string& cwd);

struct Llegada {
  std::vector<std::string> args;
  std::string cwd;
};
// A message as the running instance reads it; nothing when it is not one.
std::optional<Llegada> leer_mensaje_de_instancia(std::string_view texto);

}  // namespace shell
