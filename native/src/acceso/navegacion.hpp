// Where a URL that a web view wants to load belongs, the application's own front-end origin, and the
// panel's signal that the account was deleted.
#pragma once

#include "base/url.hpp"
#include "config/configuracion.hpp"
#include "nucleo/error.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace kestrova::navegacion {

enum class Clase : uint8_t {
  Propia = 0,     // the platform's own pages: may load inside a product view
  DeLaApp = 1,    // a link of the app's scheme that the deep-link reader accepts
  Externa = 2,    // for the system's default handlers
  Prohibida = 3,  // neither loaded nor handed on
};

// The platform's registrable domain (a build setting): it and its subdomains are the platform's own.
std::string_view dominio_de_servicio();

// The class of a URL given the internal hosts. Hosts are compared in their normalised form (ASCII
// lower case, internationalised names in ASCII) on both sides. Text that does not parse is `Prohibida`.
Clase clasificar(std::string_view url, const std::set<std::string>& internos);

// The compiled-in front-end's pages (the configuration's rule).
using config::origen_propio_de_la_app;

// True when the query holds the form-decoded pair pedida=1.
bool es_cuenta_eliminada(const base::url::Url& url);
bool es_cuenta_eliminada(std::string_view url);

// Signs out locally, then emits "cuenta-eliminada" with a null payload.
asio::awaitable<void> atender_cuenta_eliminada(shell::App& app);

}  // namespace kestrova::navegacion
