#include "configuracion.hpp"

#include "base/url.hpp"

#ifndef KESTROVA_CLAVE_PUBLICA
#error "KESTROVA_CLAVE_PUBLICA is set by native/cmake/configuracion.cmake"
#endif
#ifndef KESTROVA_ACTUALIZACIONES_URL
#error "KESTROVA_ACTUALIZACIONES_URL is set by native/cmake/configuracion.cmake"
#endif
// A build with a feed of its own (native/cmake/variante.cmake) may carry another version.
#ifndef KESTROVA_VERSION
#define KESTROVA_VERSION kVersion
#endif

namespace kestrova::config {

#ifdef KESTROVA_DESARROLLO
constexpr bool kDesarrollo = true;
#else
constexpr bool kDesarrollo = false;
#endif

bool origen_propio_de_la_app(std::string_view url) {
  auto u = base::url::analizar(url);
  if (!u) return false;
  // The shell serves the application's files from its own scheme only; no host name stands for them.
  if (u->esquema == "app") return true;
  if constexpr (kDesarrollo) {
    static const std::string desarrollo = [] {
      auto d = base::url::analizar(kDesarrolloUrl);
      return d ? d->origen() : std::string();
    }();
    return !desarrollo.empty() && u->origen() == desarrollo;
  }
  return false;
}

// The page talks to the native side through the web view's script message handler, which needs no source
// in the policy; 'self' is the app scheme's origin.
const std::string_view kPolitica =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https:; font-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'";

const std::string_view kPoliticaDesarrollo =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https:; font-src 'self' data:; "
    "connect-src 'self' http://localhost:3727 ws://localhost:3727; "
    "object-src 'none'; base-uri 'none'; form-action 'none'";

shell::Contexto contexto() {
  shell::Contexto c;
  c.paquete = shell::Paquete{
      .nombre = "Kestrova",
      .ejecutable = "Kestrova",
      .version = KESTROVA_VERSION,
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
      .manejadores = {},
      .oyente = {},
      .propia = true,
  });
  c.esquema = "kestrova";
  c.actualizador_url = KESTROVA_ACTUALIZACIONES_URL;
  c.clave_publica = KESTROVA_CLAVE_PUBLICA;
  c.permisos = permisos();
  c.origen_propio = origen_propio_de_la_app;
  c.recursos = recursos_incrustados();
  c.lienzo = kLienzo;
#ifdef KESTROVA_DESARROLLO
  c.csp = std::string(kPoliticaDesarrollo);
  c.desarrollo_url = kDesarrolloUrl;
#else
  c.csp = std::string(kPolitica);
#endif
  return c;
}

}  // namespace kestrova::config
