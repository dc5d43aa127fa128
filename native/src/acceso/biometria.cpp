/*
 * Runs device-owner verification through the plataforma functions on App's blocking pool; this
 * platform offers none, so disponible answers false and verificar answers NoDisponible. Each
 * public call turns an exception, whether from the platform or from the await, into that same
 * answer.
 */
#include "acceso/biometria.hpp"

#include <optional>

namespace kestrova::biometria {

// This platform offers no owner verification: nothing is shown and the reason is dropped.
namespace plataforma {
bool disponible() { return false; }
Verificacion verificar(shell::App&, const std::string&, std::string) { return Verificacion::NoDisponible; }
}  // namespace plataforma

asio::awaitable<bool> disponible(shell::App& app) {
  auto trabajo = []() -> std::optional<bool> {
    try {
      return plataforma::disponible();
    } catch (...) {
      return std::nullopt;
    }
  };
  std::optional<bool> r;
  try {
    r = co_await app.bloqueante(std::move(trabajo));
  } catch (...) {
  }
  co_return r.value_or(false);
}

asio::awaitable<Verificacion> verificar(shell::App& app, std::string ventana, std::string razon) {
  // The lambda is mutable so razon can be moved into the platform call, and app is held by
  // reference for the job's whole run.
  auto trabajo = [&app, ventana = std::move(ventana),
                  razon = std::move(razon)]() mutable -> std::optional<Verificacion> {
    try {
      return plataforma::verificar(app, ventana, std::move(razon));
    } catch (...) {
      return std::nullopt;
    }
  };
  std::optional<Verificacion> r;
  try {
    r = co_await app.bloqueante(std::move(trabajo));
  } catch (...) {
  }
  co_return r.value_or(Verificacion::NoDisponible);
}

}  // namespace kestrova::biometria
