// The headless backend's own records of windows and web views, shared by its files.
#pragma once

#include "../politica.hpp"
#include "headless.hpp"

namespace shell::headless {

struct Aplicacion::Ventana {
  EspecVentana espec;
  bool visible = true;
  bool minimizada = false;
  std::vector<OyenteVentana> oyentes;
};

struct Aplicacion::Vista {
  std::string ventana;
  std::string url;
  std::string agente;
  Rect zona;
  std::optional<Color> fondo;
  bool visible = true;
  double zoom = 1.0;
  Manejadores manejadores;
  bool propia = false;  // a window's own web view showing the application's page
  politica::Navegaciones navegaciones;
  bool comprometida = false;  // the load under way has committed its document
};

}  // namespace shell::headless
