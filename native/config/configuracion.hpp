// The compiled-in application configuration.
#pragma once

#include "shell/shell.hpp"

namespace kestrova::config {

inline constexpr const char* kIdentificador = "com.kestrova.desktop";
inline constexpr const char* kVersion = "43.0.0";

// The application context: identity, window "main", security policy, deep-link scheme, update feed and
// key, permissions and the compiled-in front-end files.
shell::Contexto contexto();

}  // namespace kestrova::config
