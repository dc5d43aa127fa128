/*
 * Receives deep links and does nothing with any URL.
 */
#include "enlaces.hpp"

namespace kestrova::enlaces {

void recibir(shell::App&, const std::string&) {}

}  // namespace kestrova::enlaces
