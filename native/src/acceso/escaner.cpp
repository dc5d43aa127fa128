/*
 * Splits a return path at its first "#": "/a#/b#c" gives "/a" and "/b#c", both views into the
 * argument.
 */
#include "acceso/escaner.hpp"

namespace kestrova::escaner {

Volver partir_volver(std::string_view volver) {
  const auto almohadilla = volver.find('#');
  if (almohadilla == std::string_view::npos) return Volver{volver, std::nullopt};
  return Volver{volver.substr(0, almohadilla), volver.substr(almohadilla + 1)};
}

}  // namespace kestrova::escaner
