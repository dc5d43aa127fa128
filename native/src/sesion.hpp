// The active session and sign-in.
#pragma once

#include "error.hpp"

namespace kestrova {

struct Sesion {
  // Takes a URL that is a sign-in callback and ignores the rest.
  static void recibir_enlace(shell::App& app, const std::string& url);
};

}  // namespace kestrova
