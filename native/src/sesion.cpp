/*
 * Defines Sesion::recibir_enlace, whose body ignores both the app and the URL.
 */
#include "sesion.hpp"

namespace kestrova {

void Sesion::recibir_enlace(shell::App&, const std::string&) {}

}  // namespace kestrova
