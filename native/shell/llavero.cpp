// The in-memory keychain of the tests and of the headless shell.
#include "shell.hpp"

namespace shell {

// The state is set under the same mutex as every call, so the next leer, escribir or borrar sees
// it. Entries are kept across state changes.
void LlaveroEnMemoria::fijar_estado(Estado e) {
  std::lock_guard lock(mutex_);
  estado_ = e;
}

namespace {
// The failure text that leer, escribir and borrar return while the state is Inalcanzable. Each
// checks for it before anything else.
constexpr const char* kSinLlavero = "The name org.freedesktop.secrets was not provided by any .service files";
}

// A locked keychain still lists its entries (an absent one reads as none) but refuses their secrets.
Res<std::optional<std::string>> LlaveroEnMemoria::leer(const std::string& servicio, const std::string& cuenta) {
  std::lock_guard lock(mutex_);
  if (estado_ == Estado::Inalcanzable) return std::unexpected(Error{kSinLlavero});
  auto i = entradas_.find({servicio, cuenta});
  // The entry is looked up before the lock is checked, so a missing entry reads as nullopt even
  // while Bloqueado. Only an existing entry's secret is refused.
  if (i == entradas_.end()) return std::optional<std::string>{};
  if (estado_ == Estado::Bloqueado) return std::unexpected(Error{"Cannot get secret of a locked object"});
  return std::optional<std::string>(i->second);
}

Res<> LlaveroEnMemoria::escribir(const std::string& servicio, const std::string& cuenta, const std::string& valor) {
  std::lock_guard lock(mutex_);
  if (estado_ == Estado::Inalcanzable) return std::unexpected(Error{kSinLlavero});
  // Any write is refused while Bloqueado, including one that would only replace an existing
  // secret.
  if (estado_ == Estado::Bloqueado) return std::unexpected(Error{"Cannot create an item in a locked collection"});
  entradas_[{servicio, cuenta}] = valor;
  return {};
}

Res<> LlaveroEnMemoria::borrar(const std::string& servicio, const std::string& cuenta) {
  std::lock_guard lock(mutex_);
  if (estado_ == Estado::Inalcanzable) return std::unexpected(Error{kSinLlavero});
  auto i = entradas_.find({servicio, cuenta});
  // Deleting an absent entry succeeds in any state but Inalcanzable. This follows the same order
  // as leer.
  if (i == entradas_.end()) return {};
  if (estado_ == Estado::Bloqueado) return std::unexpected(Error{"Cannot delete a locked item"});
  entradas_.erase(i);
  return {};
}

// This scans every entry, because the map is keyed by the (service, account) pair. The result is
// keyed by account, and the state is ignored.
std::map<std::string, std::string> LlaveroEnMemoria::entradas(const std::string& servicio) {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> r;
  for (const auto& [clave, valor] : entradas_)
    if (clave.first == servicio) r.emplace(clave.second, valor);
  return r;
}

// The state is bypassed here: a value creates or replaces the entry, and nullopt erases it.
// Erasing an absent entry does nothing.
void LlaveroEnMemoria::poner(const std::string& servicio, const std::string& cuenta,
                             const std::optional<std::string>& valor) {
  std::lock_guard lock(mutex_);
  if (valor)
    entradas_[{servicio, cuenta}] = *valor;
  else
    entradas_.erase({servicio, cuenta});
}

}  // namespace shell
