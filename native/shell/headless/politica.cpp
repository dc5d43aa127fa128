// The navigation policy of web views: simulated engine decisions handed to the shared rules.
#include "interno.hpp"

namespace shell::headless {

std::optional<bool> Aplicacion::simular_navegacion(const std::string& etiqueta, const std::string& url, bool gesto) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::nullopt;
  const Vista v = i->second;  // the handler may close the view
  return politica::navegacion(contexto(), v.navegaciones, v.manejadores, url, gesto);
}

std::optional<bool> Aplicacion::simular_carga_principal(const std::string& etiqueta, const std::string& url) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::nullopt;
  const Vista v = i->second;
  const bool sigue = politica::carga_principal(v.navegaciones, v.manejadores, url);
  if (auto j = vistas_.find(etiqueta); sigue && j != vistas_.end()) politica::documento_nuevo(j->second.navegaciones);
  return sigue;
}

bool Aplicacion::simular_nueva_ventana(const std::string& etiqueta, const std::string& url, bool gesto) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return false;
  const Manejadores m = i->second.manejadores;
  politica::nueva_ventana(m, url, gesto);
  return true;
}

}  // namespace shell::headless
