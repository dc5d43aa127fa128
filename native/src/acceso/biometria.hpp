// Device-owner verification (fingerprint, face or PIN). The platform's work runs on the blocking pool.
#pragma once

#include "shell/shell.hpp"

#include "nucleo/comandos.hpp"

#include <asio/awaitable.hpp>

#include <string>

namespace kestrova::biometria {

enum class Verificacion {
  Verificada = 0,    // the owner proved presence
  Rechazada = 1,     // the owner cancelled or failed the prompt
  NoDisponible = 2,  // no usable verification, or the check did not run to its end
};

// Whether the device can verify its owner now; false when the check cannot answer.
asio::awaitable<bool> disponible(shell::App& app);
// Asks the owner to verify, showing `razon`; `ventana` is the label of the requesting web view's window.
// `NoDisponible` when the check cannot answer.
asio::awaitable<Verificacion> verificar(shell::App& app, std::string ventana, std::string razon);

// The platform's two blocking operations; a platform with owner verification fills in these only.
namespace plataforma {
bool disponible();
Verificacion verificar(shell::App& app, const std::string& ventana, std::string razon);
}  // namespace plataforma

}  // namespace kestrova::biometria
