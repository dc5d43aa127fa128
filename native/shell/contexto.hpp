// The compiled-in application context: package, windows, policy, front-end files, grants, origin rule,
// canvas colours.
#pragma once

#include "tipos.hpp"
#include "ventanas.hpp"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One file of the compiled-in front-end.
struct Recurso {
  std::string_view ruta;    // "/index.html"
  std::string_view tipo;    // content type
  std::string_view brotli;  // compressed bytes
  std::size_t tamano = 0;   // uncompressed size
  std::string_view sha256;  // hash source of a script ("'sha256-…'"), else empty
};

// A grant of shell operations ("plugin:…" names) to the application pages of one window.
struct Concesion {
  std::string ventana;
  std::vector<std::string> operaciones;
};

// True when a page at this URL is the application's own (its bridge calls are accepted).
using OrigenPropio = std::function<bool(std::string_view url)>;

// The page's canvas colours, opaque: a translucent window's background until its page paints, and the
// tint of its backdrop.
struct Lienzo {
  Color claro;
  Color oscuro;
};

// The compiled-in application context.
struct Contexto {
  Paquete paquete;
  std::vector<EspecVentana> ventanas;  // created at start, in order
  std::string csp;                     // base policy; script hashes are added when serving
  std::string esquema;                 // deep-link URL scheme
  std::string actualizador_url;
  std::string clave_publica;         // update verification key (minisign, Base64)
  std::string actualizador_destino;  // the file an update replaces; empty: the running program's file
  std::vector<Concesion> permisos;
  std::span<const Recurso> recursos;
  std::string desarrollo_url;  // development server address; empty for compiled-in files
  OrigenPropio origen_propio;  // the bridge's rule; unset: no page is the application's own
  Lienzo lienzo;
};

// The application page URL for a window page path ("index.html" → "app://localhost/index.html"; under
// the development server address when it is set).
std::string url_de_pagina(const Contexto& contexto, std::string_view pagina);

}  // namespace shell
