#include "configuracion.hpp"

namespace kestrova::config {

shell::Contexto contexto() {
  shell::Contexto c;
  c.paquete = shell::Paquete{
      .nombre = "Kestrova",
      .ejecutable = "Kestrova",
      .version = kVersion,
      .identificador = kIdentificador,
      .descripcion = "App nativa de Kestrova",
      .nombre_paquete = "kestrova-app",
  };
  c.ventanas.push_back(shell::EspecVentana{
      .etiqueta = "main",
      .pagina = "index.html",
      .titulo = "Kestrova",
      .ancho = 1180,
      .alto = 760,
      .ancho_minimo = 420,
      .alto_minimo = 560,
      .centrada = false,
      .transparente = true,
      .visible = true,
  });
  c.esquema = "kestrova";
  return c;
}

}  // namespace kestrova::config
