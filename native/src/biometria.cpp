/*
 * Provides owner verification and the lock at opening as asynchronous calls registered by `filas`.
 * The platform layer here always reports verification as unavailable. `disponible` and `verificar`
 * run it on the blocking pool and turn any exception into false or NoDisponible. `desbloquear`
 * verifies, marks the session activated and renews it, while `fijar_bloqueo` verifies and then
 * writes or deletes the lock entry in the keychain.
 */
#include "biometria.hpp"

#include "secretos.hpp"
#include "sesion.hpp"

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
    // An exception from the blocking pool itself is swallowed as well, leaving `r` empty.
    r = co_await app.bloqueante(std::move(trabajo));
  } catch (...) {
  }
  co_return r.value_or(false);
}

asio::awaitable<Verificacion> verificar(shell::App& app, std::string ventana, std::string razon) {
  // `ventana` and `razon` are moved into the job so they outlive this frame; `app` is captured by
  // reference.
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

// ---- the lock at opening

namespace {

Json persona_o_null(const std::optional<Persona>& p) { return p ? p->json() : Json(nullptr); }

asio::awaitable<Resultado<Json>> desbloquear(Llamador quien, std::string mensaje) {
  Sesion& s = quien.app.estado<Sesion>();
  auto v = co_await verificar(quien.app, quien.ventana, std::move(mensaje));
  // Only an explicit rejection refuses; NoDisponible goes on to activate and renew the session.
  if (v == Verificacion::Rechazada) co_return fallo(AppError::bloqueada());
  s.activada.store(true, std::memory_order_relaxed);
  auto r = co_await sesion::renovar(quien.app, s);
  if (!r) co_return fallo(r.error());
  // A renewal that yields no person is answered as JSON null.
  co_return persona_o_null(*r);
}

asio::awaitable<Resultado<Json>> bloqueo_estado(Llamador quien) {
  const bool disponible = co_await biometria::disponible(quien.app);
  const bool activo = co_await secretos::bloqueo_activo(quien.app);
  Json j = Json::object();
  j["disponible"] = disponible;
  j["activo"] = activo;
  co_return j;
}

asio::awaitable<Resultado<Json>> fijar_bloqueo(Llamador quien, bool activar, std::string mensaje) {
  auto v = co_await verificar(quien.app, quien.ventana, std::move(mensaje));
  // Changing the lock needs a verification that is available and accepted, unlike unlocking.
  if (v == Verificacion::NoDisponible) co_return fallo(AppError::sin_verificacion());
  if (v == Verificacion::Rechazada) co_return fallo(AppError::cancelado());
  // Enabling stores "1" under `kCuentaBloqueo` and disabling deletes that entry; the answer echoes
  // `activar`.
  auto r = activar ? co_await secretos::llavero::escribir(quien.app, secretos::kCuentaBloqueo, "1")
                   : co_await secretos::llavero::borrar(quien.app, secretos::kCuentaBloqueo);
  if (!r) co_return fallo(r.error());
  co_return Json(activar);
}

}  // namespace

// These are the call names and argument names that callers must use.
std::vector<Fila> filas() {
  return {
      asincrono("desbloquear", desbloquear, Arg<std::string>{"mensaje"}),
      asincrono("bloqueo_estado", bloqueo_estado),
      asincrono("fijar_bloqueo", fijar_bloqueo, Arg<bool>{"activar"}, Arg<std::string>{"mensaje"}),
  };
}

}  // namespace kestrova::biometria
