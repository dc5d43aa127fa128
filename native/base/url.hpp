// URLs as plain values: parse an absolute URL, join a relative one, read and write form pairs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::url {

struct Url {
  std::string esquema;                   // lower case
  std::string usuario;                   // user info, encoded
  std::string host;                      // empty when there is none; lower case for http(s); IPv6 in brackets
  int puerto = -1;                       // -1 when absent or the scheme's default
  std::string ruta;                      // encoded path
  std::optional<std::string> consulta;   // encoded, without "?"
  std::optional<std::string> fragmento;  // encoded, without "#"
  std::string texto;                     // the whole URL, serialised

  // "scheme://host[:port]"; empty for a URL without host.
  std::string origen() const;
  bool operator==(const Url&) const = default;
};

using Pares = std::vector<std::pair<std::string, std::string>>;

// An absolute URL, or nothing when the text does not parse as one.
std::optional<Url> analizar(std::string_view texto);
// `relativa` resolved against `base` (dot segments removed).
std::optional<Url> unir(const Url& base, std::string_view relativa);
// The query's pairs, form-decoded ("+" is a space), in order.
Pares pares(std::string_view consulta);
// application/x-www-form-urlencoded: letters, digits and "*-._" unchanged, space "+", other bytes %XX.
std::string codificar_formulario(const Pares& pares);
std::string codificar_componente(std::string_view texto);
// Percent-decodes bytes (invalid sequences are kept as they are).
std::string decodificar_porcentajes(std::string_view texto);
// A host name in the form hosts are compared in: an internationalised name in its ASCII (IDNA) form,
// ASCII letters in lower case; nothing when the text is not a host name.
std::optional<std::string> host_normalizado(std::string_view host);

}  // namespace base::url
