// The per-application folders, resolved the same way by every backend, and canonical paths.
#pragma once

#include "tipos.hpp"

#include <string>

namespace shell {

// Per-application folders, resolved the same way by every backend.
struct Carpetas {
  std::string config;     // $XDG_CONFIG_HOME/<identifier>
  std::string registro;   // $XDG_STATE_HOME/<identifier>/logs
  std::string descargas;  // XDG Downloads folder, else $HOME/Downloads
};
Carpetas resolver_carpetas(const std::string& identificador);
// An XDG base folder: the variable when it holds an absolute path, else $HOME/`por_defecto`.
std::string base_xdg(const char* variable, const char* por_defecto);
// The absolute path with every link and dot segment resolved; the system's text when it does not resolve.
Res<std::string> ruta_canonica(const std::string& ruta);

}  // namespace shell
