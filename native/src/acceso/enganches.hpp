// What the access side asks of the product side, which sits above it: lib wires these to the product
// modules at start-up, so that the includes run one way.
#pragma once

#include "base/url.hpp"
#include "nucleo/error.hpp"

#include <asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>

namespace kestrova {

// A product of the list as the access side sees it.
struct ProductoConocido {
  std::string nombre;
  std::string url;
};

// Managed state: the product side's answers.
struct Enganches {
  // After a local sign-out: closes every product view, forgets their navigation state and waits until the
  // main view's browsing data is cleared.
  std::function<asio::awaitable<void>(shell::App&)> al_salir;
  // The product of the list with that key.
  std::function<asio::awaitable<std::optional<ProductoConocido>>(shell::App&, std::string clave)> buscar;
  // The first URL of a new view of that product opened at `url` (one-time ticket when the panel gives one).
  std::function<asio::awaitable<Resultado<base::url::Url>>(shell::App&, std::string clave, std::string url)> destino;
  // The label of the product's web view.
  std::function<std::string(const std::string& clave)> etiqueta;
};

}  // namespace kestrova
