// Values kept in the system keychain (the shell's), by service (the application identifier) and account.
// Nothing is cached: every read goes to the keychain.
#pragma once

#include "nucleo/error.hpp"

#include <asio/awaitable.hpp>

#include <optional>
#include <string>

namespace kestrova::secretos {

// The two accounts in use.
inline constexpr const char* kCuentaRefresco = "panel-refresh";
inline constexpr const char* kCuentaBloqueo = "bloqueo-al-abrir";

// Every failure is the interno error "llavero: " followed by the keychain's own text, including a keychain
// that cannot be reached or is locked.
namespace llavero {
// Blocking calls on the caller's thread, against the given keychain.
// The entry's text; none when the entry does not exist.
Resultado<std::optional<std::string>> leer(shell::Llavero& l, const std::string& cuenta);
// Creates the entry or replaces its secret.
Resultado<void> escribir(shell::Llavero& l, const std::string& cuenta, const std::string& valor);
// Deletes the entry; an entry that does not exist is a success.
Resultado<void> borrar(shell::Llavero& l, const std::string& cuenta);

// The same calls against the application's keychain from a coroutine, run on the blocking pool.
asio::awaitable<Resultado<std::optional<std::string>>> leer(shell::App& app, std::string cuenta);
asio::awaitable<Resultado<void>> escribir(shell::App& app, std::string cuenta, std::string valor);
asio::awaitable<Resultado<void>> borrar(shell::App& app, std::string cuenta);
}  // namespace llavero

// True exactly when the lock entry reads "1"; a missing entry, another value or a failure is false.
bool bloqueo_activo(shell::Llavero& l);
asio::awaitable<bool> bloqueo_activo(shell::App& app);

}  // namespace kestrova::secretos
