// Loads of web views in the engine's order: a load starts, commits its document, and finishes.
#include "interno.hpp"

namespace shell::headless {

bool Aplicacion::simular_carga(const std::string& etiqueta, const std::string& url, bool terminada) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return false;
  if (terminada) {
    // The engine commits a load's document before the load finishes.
    if (!std::exchange(i->second.comprometida, false)) comprometer(etiqueta, url);
    al_acabar_carga(etiqueta);
  } else {
    al_empezar_carga(etiqueta, i->second.url, i->second.navegaciones);
    i->second.comprometida = false;
  }
  if (auto j = vistas_.find(etiqueta); j != vistas_.end() && j->second.manejadores.carga) {
    auto f = j->second.manejadores.carga;
    f(Carga{.url = url, .terminada = terminada});
  }
  // A window's own web view starting to load stands for it committing a new document.
  if (!terminada && ventanas_.count(etiqueta)) comprometer(etiqueta, url);
  return true;
}

void Aplicacion::comprometer(const std::string& etiqueta, const std::string& url) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return;
  i->second.url = url;
  i->second.comprometida = true;
  al_comprometer_documento(etiqueta, i->second.navegaciones);
}

}  // namespace shell::headless
