/*
 * Gives the panel's base URL, either the build's default or an environment override, with any
 * trailing "/" removed so that callers can append paths that start with "/".
 */
#include "nucleo/panel.hpp"

#include "nucleo/soporte.hpp"

#include <cstdlib>

#ifndef KESTROVA_PANEL_PREDETERMINADO
#error "KESTROVA_PANEL_PREDETERMINADO must name the default panel base URL"
#endif

namespace kestrova::panel {

std::string_view predeterminada() { return KESTROVA_PANEL_PREDETERMINADO; }

std::string url() {
  std::string base(predeterminada());
  if (const char* v = std::getenv("KESTROVA_PANEL_URL")) {
    std::string_view valor(v);
    if (soporte::utf8_valido(valor) && valor.size() > 8 && valor.starts_with("https://")) base = valor;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace kestrova::panel
