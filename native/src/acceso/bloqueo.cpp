/*
 * Implements the lock commands over biometria, the session and the keychain entry kCuentaBloqueo,
 * and lists them for registration in filas.
 */
#include "acceso/bloqueo.hpp"

#include "acceso/biometria.hpp"
#include "acceso/secretos.hpp"
#include "acceso/sesion.hpp"

namespace kestrova::bloqueo {

namespace {

using biometria::Verificacion;

asio::awaitable<Resultado<Json>> desbloquear(Llamador quien, std::string mensaje) {
  Sesion& s = quien.app.estado<Sesion>();
  auto v = co_await biometria::verificar(quien.app, quien.ventana, std::move(mensaje));
  // Only Rechazada keeps the lock; NoDisponible unlocks just as Verificada does. activada is set
  // before the session is renewed and stays set even when renewal fails. The answer is the renewed
  // session's person or null.
  if (v == Verificacion::Rechazada) co_return fallo(AppError::bloqueada());
  s.activada.store(true, std::memory_order_relaxed);
  auto r = co_await sesion::renovar(quien.app, s);
  if (!r) co_return fallo(r.error());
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
  auto v = co_await biometria::verificar(quien.app, quien.ventana, std::move(mensaje));
  // Changing the lock needs a real verification, unlike unlocking: NoDisponible fails with
  // sin_verificacion and a refusal fails with cancelado.
  if (v == Verificacion::NoDisponible) co_return fallo(AppError::sin_verificacion());
  if (v == Verificacion::Rechazada) co_return fallo(AppError::cancelado());
  // Turning the lock on writes "1" under kCuentaBloqueo and turning it off deletes the entry; the
  // answer is the new setting.
  auto r = activar ? co_await secretos::llavero::escribir(quien.app, secretos::kCuentaBloqueo, "1")
                   : co_await secretos::llavero::borrar(quien.app, secretos::kCuentaBloqueo);
  if (!r) co_return fallo(r.error());
  co_return Json(activar);
}

}  // namespace

std::vector<Fila> filas() {
  return {
      asincrono("desbloquear", desbloquear, Arg<std::string>{"mensaje"}),
      asincrono("bloqueo_estado", bloqueo_estado),
      asincrono("fijar_bloqueo", fijar_bloqueo, Arg<bool>{"activar"}, Arg<std::string>{"mensaje"}),
  };
}

}  // namespace kestrova::bloqueo
