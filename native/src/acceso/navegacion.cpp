/*
 * Sorts URLs into the platform's own, app links, external and forbidden, using the compiled-in
 * service domain and a set of internal hosts. It also reads the panel's account-deleted signal
 * from a query and handles it.
 */
#include "acceso/navegacion.hpp"

#include "acceso/enlaces.hpp"
#include "acceso/sesion.hpp"
#include "config/configuracion.hpp"
#include "nucleo/comandos.hpp"

#ifndef KESTROVA_DOMINIO_DE_SERVICIO
#error "KESTROVA_DOMINIO_DE_SERVICIO is set by native/cmake/panel.cmake"
#endif

namespace kestrova::navegacion {

namespace {

bool host_interno(const std::string& host, const std::set<std::string>& internos) {
  if (internos.empty()) return false;
  // An exact hit skips normalising; otherwise each entry is normalised in turn, and entries that
  // fail to normalise never match.
  if (internos.contains(host)) return true;
  for (const auto& h : internos) {
    auto n = base::url::host_normalizado(h);
    if (n && *n == host) return true;
  }
  return false;
}

}  // namespace

std::string_view dominio_de_servicio() { return KESTROVA_DOMINIO_DE_SERVICIO; }

Clase clasificar(std::string_view texto, const std::set<std::string>& internos) {
  auto u = base::url::analizar(texto);
  if (!u) return Clase::Prohibida;
  const base::url::Url& url = *u;
  const std::string& esquema = url.esquema;
  if (esquema.empty()) return Clase::Prohibida;
  // Only https can be Propia or Externa web; plain http, and every scheme other than tel, mailto
  // and the app's own, is Prohibida.
  if (esquema == "https") {
    if (url.host.empty()) return Clase::Prohibida;
    auto host = base::url::host_normalizado(url.host);
    if (!host) return Clase::Prohibida;
    if (host_interno(*host, internos)) return Clase::Propia;
    const std::string_view dominio = dominio_de_servicio();
    if (*host == dominio) return Clase::Propia;
    // A subdomain must end with "." plus the domain: for domain D, "a.D" is Propia and "aD" is
    // Externa.
    if (host->size() > dominio.size() && host->ends_with(dominio) && (*host)[host->size() - dominio.size() - 1] == '.')
      return Clase::Propia;
    return Clase::Externa;
  }
  if (esquema == "tel" || esquema == "mailto") return Clase::Externa;
  if (esquema == enlaces::kEsquema) return enlaces::interpretar(texto) ? Clase::DeLaApp : Clase::Prohibida;
  return Clase::Prohibida;
}

bool es_cuenta_eliminada(const base::url::Url& url) {
  if (!url.consulta) return false;
  // Any pedida=1 pair counts, not only the first pedida.
  for (const auto& [clave, valor] : base::url::pares(*url.consulta))
    if (clave == "pedida" && valor == "1") return true;
  return false;
}

bool es_cuenta_eliminada(std::string_view url) {
  auto u = base::url::analizar(url);
  return u && es_cuenta_eliminada(*u);
}

asio::awaitable<void> atender_cuenta_eliminada(shell::App& app) {
  // The local sign-out finishes before the event is emitted.
  co_await sesion::cerrar_localmente(app);
  eventos::cuenta_eliminada(app);
}

}  // namespace kestrova::navegacion
