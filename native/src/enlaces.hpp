// The app's own deep links.
#pragma once

#include "error.hpp"

namespace kestrova {

// The pending deep link.
struct Pendiente {};

namespace enlaces {
// Opens what is an app link and ignores the rest.
void recibir(shell::App& app, const std::string& url);
}  // namespace enlaces

}  // namespace kestrova
