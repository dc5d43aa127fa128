// The lock at opening: the page's commands that unlock the session with the owner's verification, tell the
// lock's state and turn it on or off. The lock itself is an entry of the keychain (secretos).
#pragma once

#include "nucleo/comandos.hpp"

#include <vector>

namespace kestrova::bloqueo {

// `desbloquear`, `bloqueo_estado` and `fijar_bloqueo`.
std::vector<Fila> filas();

}  // namespace kestrova::bloqueo
