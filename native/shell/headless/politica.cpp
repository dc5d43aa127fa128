// The navigation policy of web views: simulated engine decisions handed to the shared rules.
#include "interno.hpp"

namespace shell::headless {

// An unknown view gives no answer; otherwise the shared rules decide from the view's navigation
// record, its handlers, the gesture flag and the virtual clock.
std::optional<bool> Aplicacion::simular_navegacion(const std::string& etiqueta, const std::string& url, bool gesto) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::nullopt;
  // The rules write the view's record only before they ask a handler, which may close the view.
  const Manejadores m = i->second.manejadores;
  return politica::navegacion(contexto(), i->second.navegaciones, m, url, gesto, ahora());
}

// The load is simulated as a bare response for the URL, and true means the rules chose to show it.
std::optional<bool> Aplicacion::simular_carga_principal(const std::string& etiqueta, const std::string& url) {
  auto r = simular_respuesta(etiqueta, politica::Respuesta{.url = url});
  if (!r) return std::nullopt;
  return *r == politica::Destino::Mostrar;
}

std::optional<politica::Destino> Aplicacion::simular_respuesta(const std::string& etiqueta,
                                                               const politica::Respuesta& r) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::nullopt;
  const Manejadores m = i->second.manejadores;
  const auto destino = politica::respuesta(i->second.navegaciones, m, r, ahora());
  // The label, not the iterator, goes to comprometer, because a handler asked by the rules may
  // have closed the view and erased its record.
  if (r.principal && destino == politica::Destino::Mostrar) comprometer(etiqueta, r.url);
  return destino;
}

std::optional<bool> Aplicacion::simular_carga_fallida(const std::string& etiqueta, const std::string& url,
                                                      bool detenida) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::nullopt;
  const Manejadores m = i->second.manejadores;
  return politica::carga_fallida(i->second.navegaciones, m, url, detenida, ahora());
}

// Reports only that the view exists; what the rules do about the new window is not returned.
bool Aplicacion::simular_nueva_ventana(const std::string& etiqueta, const std::string& url, bool gesto) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return false;
  const Manejadores m = i->second.manejadores;
  politica::nueva_ventana(m, url, gesto);
  return true;
}

}  // namespace shell::headless
