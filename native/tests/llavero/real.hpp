// The GTK shell's keychain (the Secret Service), for the suites that run against a private gnome-keyring.
#pragma once

#include "apoyo.hpp"
#include "config/configuracion.hpp"
#include "shell/gtk/llavero.hpp"

namespace prueba {

inline shell::gtk::LlaveroSecreto& llavero_real() {
  static shell::gtk::LlaveroSecreto l(kestrova::config::kIdentificador);
  return l;
}

// Makes the applications built from now on use the real keychain.
inline void apps_con_llavero_real() {
  llavero_de_las_apps(std::shared_ptr<shell::Llavero>(&llavero_real(), [](shell::Llavero*) {}));
}

}  // namespace prueba
