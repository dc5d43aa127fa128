/*
 * Wraps the shell keychain, using the application identifier as the service and turning every
 * keychain failure into an interno error prefixed "llavero: ". The blocking variants act on a
 * given `Llavero`. The coroutine variants move their strings into a lambda and run the same
 * blocking call through `app.bloqueante`, so the coroutine's thread is not held. `bloqueo_activo`
 * reads the lock account the same two ways.
 */
#include "acceso/secretos.hpp"

#include "config/configuracion.hpp"

namespace kestrova::secretos {

namespace {

AppError error_del_llavero(const shell::Error& e) { return AppError::interno("llavero: " + e.texto); }

}  // namespace

namespace llavero {

Resultado<std::optional<std::string>> leer(shell::Llavero& l, const std::string& cuenta) {
  auto r = l.leer(config::kIdentificador, cuenta);
  if (!r) return fallo(error_del_llavero(r.error()));
  return std::move(*r);
}

Resultado<void> escribir(shell::Llavero& l, const std::string& cuenta, const std::string& valor) {
  if (auto r = l.escribir(config::kIdentificador, cuenta, valor); !r) return fallo(error_del_llavero(r.error()));
  return {};
}

Resultado<void> borrar(shell::Llavero& l, const std::string& cuenta) {
  if (auto r = l.borrar(config::kIdentificador, cuenta); !r) return fallo(error_del_llavero(r.error()));
  return {};
}

asio::awaitable<Resultado<std::optional<std::string>>> leer(shell::App& app, std::string cuenta) {
  // The account is owned by the lambda, while `app` is captured by reference and must outlive the
  // blocking job.
  auto trabajo = [&app, cuenta = std::move(cuenta)] { return leer(app.llavero(), cuenta); };
  co_return co_await app.bloqueante(std::move(trabajo));
}

asio::awaitable<Resultado<void>> escribir(shell::App& app, std::string cuenta, std::string valor) {
  auto trabajo = [&app, cuenta = std::move(cuenta), valor = std::move(valor)] {
    return escribir(app.llavero(), cuenta, valor);
  };
  co_return co_await app.bloqueante(std::move(trabajo));
}

asio::awaitable<Resultado<void>> borrar(shell::App& app, std::string cuenta) {
  auto trabajo = [&app, cuenta = std::move(cuenta)] { return borrar(app.llavero(), cuenta); };
  co_return co_await app.bloqueante(std::move(trabajo));
}

}  // namespace llavero

bool bloqueo_activo(shell::Llavero& l) {
  auto v = llavero::leer(l, kCuentaBloqueo);
  // True only for a successful read of an existing entry whose text is exactly "1".
  return v && *v && **v == "1";
}

asio::awaitable<bool> bloqueo_activo(shell::App& app) {
  auto trabajo = [&app] { return bloqueo_activo(app.llavero()); };
  co_return co_await app.bloqueante(std::move(trabajo));
}

}  // namespace kestrova::secretos
