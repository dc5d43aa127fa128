// The system keychain over the Secret Service (libsecret): generic items matched by their "service" and
// "account" attributes.
#pragma once

#include "../shell.hpp"

namespace shell::gtk {

class LlaveroSecreto final : public Llavero {
 public:
  // `esquema`: the schema name new items are written with (the application identifier); items are found
  // by their two attributes whatever schema name they carry.
  explicit LlaveroSecreto(std::string esquema);
  Res<std::optional<std::string>> leer(const std::string& servicio, const std::string& cuenta) override;
  Res<> escribir(const std::string& servicio, const std::string& cuenta, const std::string& valor) override;
  Res<> borrar(const std::string& servicio, const std::string& cuenta) override;

 private:
  std::string esquema_;
};

}  // namespace shell::gtk
