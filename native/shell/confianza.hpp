// Which certificate authorities this process trusts: the system's, SSL_CERT_FILE's, and a test authority
// given to this process alone (KESTROVA_CA_DE_PRUEBA) that web views accept for loopback hosts only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The test authority: the PEM file named by KESTROVA_CA_DE_PRUEBA, when that is set and not empty.
std::optional<std::string> autoridad_de_prueba();
// The test authority's file when `url` is an http(s) URL whose host is 127.0.0.1, [::1] or localhost;
// nothing for any other host, or when no test authority is given.
std::optional<std::string> autoridad_de_prueba_para(std::string_view url);

// The roots a libcurl handle of this process trusts, read once at start.
struct Raices {
  std::optional<std::string> archivo;  // SSL_CERT_FILE's file, in place of the system's roots
  // With a test authority: the PEM text of `archivo` (else libcurl's own roots file) followed by the test
  // authority's; it takes the place of `archivo`, and the system's roots folder still applies without one.
  std::optional<std::string> pem;
};
// The roots from the environment; a named file that cannot be read is an error naming the variable.
std::optional<Raices> leer_raices(std::string* error);
// Sets a libcurl handle's roots (CAINFO or CAINFO_BLOB, and CAPATH); `raices` must outlive the handle's use.
void aplicar_raices(void* curl, const Raices& raices);

}  // namespace shell
