// The system keychain as the program sees it, and the in-memory one of the tests.
#pragma once

#include "tipos.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace shell {

// The system keychain: secrets by service and account. Blocking calls, from any thread but the main one.
// Failures carry the keychain's own text; a locked or unreachable keychain is a failure, never "not found".
class Llavero {
 public:
  virtual ~Llavero() = default;
  // The entry's secret; nullopt when there is no entry.
  virtual Res<std::optional<std::string>> leer(const std::string& servicio, const std::string& cuenta) = 0;
  // Creates the entry or replaces its secret.
  virtual Res<> escribir(const std::string& servicio, const std::string& cuenta, const std::string& valor) = 0;
  // Deletes the entry; one that does not exist is a success.
  virtual Res<> borrar(const std::string& servicio, const std::string& cuenta) = 0;
};

// An in-memory keychain; a test can lock it or make it unreachable.
class LlaveroEnMemoria final : public Llavero {
 public:
  enum class Estado { Abierto, Bloqueado, Inalcanzable };
  void fijar_estado(Estado e);
  Res<std::optional<std::string>> leer(const std::string& servicio, const std::string& cuenta) override;
  Res<> escribir(const std::string& servicio, const std::string& cuenta, const std::string& valor) override;
  Res<> borrar(const std::string& servicio, const std::string& cuenta) override;
  // A service's entries by account, and writing them (none deletes), whatever the state.
  std::map<std::string, std::string> entradas(const std::string& servicio);
  void poner(const std::string& servicio, const std::string& cuenta, const std::optional<std::string>& valor);

 private:
  std::mutex mutex_;
  Estado estado_ = Estado::Abierto;
  std::map<std::pair<std::string, std::string>, std::string> entradas_;
};

}  // namespace shell
