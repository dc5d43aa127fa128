// Loads of web views: a load starting or finishing as the engine reports it.
#include "interno.hpp"

namespace shell::headless {

bool Aplicacion::simular_carga(const std::string& etiqueta, const std::string& url, bool terminada) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return false;
  if (terminada) {
    i->second.url = url;
    politica::documento_nuevo(i->second.navegaciones);
  }
  if (!terminada) olvidar_pagina(etiqueta);
  auto f = i->second.manejadores.carga;
  if (f) f(Carga{.url = url, .terminada = terminada});
  // A window's own web view starting to load stands for it starting a new document.
  if (!terminada && ventanas_.count(etiqueta)) notificar(std::string(kDocumentoNuevo), Json(etiqueta).dump());
  return true;
}

}  // namespace shell::headless
