#include "politica.hpp"

#include <algorithm>
#include <cmath>

namespace shell::politica {

namespace {

// Each handler is called through a copy: it may replace the view's handlers, or the view, while it runs.
bool preguntar(const std::function<bool(const std::string&)>& manejador, const std::string& url) {
  if (!manejador) return true;
  auto f = manejador;
  return f(url);
}

Subtrama sin_gesto(const Manejadores& m, const std::string& url) {
  auto f = m.sin_gesto;
  return f(url);
}

void olvidar_viejas(Navegaciones& n, Instante ahora) {
  auto& en_curso = n.ajenas.en_curso;
  while (!en_curso.empty() && ahora - en_curso.front().second >= kSinGesto) en_curso.pop_front();
}

}  // namespace

bool navegacion(const Contexto& contexto, Navegaciones& n, const Manejadores& m, const std::string& url, bool gesto,
                Instante ahora) {
  const bool pedida = !n.permitida.empty() && url == n.permitida;
  if (n.de_ventana) {
    if (pedida) return true;
    const bool propia = contexto.origen_propio && contexto.origen_propio(url);
    if (!propia && url != "about:blank") return false;
    return preguntar(m.navegacion, url);
  }
  if (gesto || pedida || !m.sin_gesto) return preguntar(m.navegacion, url);
  switch (sin_gesto(m, url)) {
    case Subtrama::Rechazada: return false;
    case Subtrama::Propia: return true;
    case Subtrama::Ajena: break;
  }
  olvidar_viejas(n, ahora);
  if (n.ajenas.en_curso.size() >= kAjenasEnCurso) return false;
  n.ajenas.en_curso.emplace_back(url, ahora);
  return true;
}

bool carga_principal(Navegaciones& n, const Manejadores& m, const std::string& url, Instante ahora) {
  // Without a sub-frame handler every navigation was asked in full already.
  if (n.de_ventana || !m.sin_gesto) return true;
  // An outside page in the main frame: a navigation with a gesture would have been refused before it
  // started, so none asked for this one.
  if (sin_gesto(m, url) == Subtrama::Ajena) {
    if (n.ajenas.decidida && ahora - *n.ajenas.decidida < kSinGesto) return false;
    n.ajenas.decidida = ahora;
  }
  return preguntar(m.navegacion, url);
}

Destino respuesta(Navegaciones& n, const Manejadores& m, const Respuesta& r, Instante ahora) {
  if (!r.principal) {
    // An embedded frame: one outside page fewer that may be the main frame's.
    auto& en_curso = n.ajenas.en_curso;
    auto i = std::find_if(en_curso.begin(), en_curso.end(), [&](const auto& a) { return a.first == r.url; });
    if (i != en_curso.end()) en_curso.erase(i);
  }
  if (r.adjunto || !r.mostrable) return m.descarga ? Destino::Descargar : Destino::Parar;
  if (!r.principal) return Destino::Mostrar;
  return carga_principal(n, m, r.url, ahora) ? Destino::Mostrar : Destino::Parar;
}

bool carga_fallida(Navegaciones& n, const Manejadores& m, const std::string& url, bool detenida, Instante ahora) {
  return !detenida && !carga_principal(n, m, url, ahora);
}

void documento_nuevo(Navegaciones& n) { n.permitida.clear(); }

void nueva_ventana(const Manejadores& m, const std::string& url, bool gesto) {
  if (!gesto || !m.nueva_ventana) return;
  auto f = m.nueva_ventana;
  f(url);
}

Res<> comprobar_zoom(double factor) {
  if (!std::isfinite(factor) || factor <= 0) return std::unexpected(Error{"invalid zoom factor"});
  return {};
}

Error no_se_mueve() { return Error{"the window's own webview cannot be moved"}; }
Error no_se_redimensiona() { return Error{"the window's own webview cannot be resized"}; }

}  // namespace shell::politica
