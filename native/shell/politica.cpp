#include "politica.hpp"

#include <cmath>

namespace shell::politica {

namespace {

// Each handler is called through a copy: it may replace the view's handlers, or the view, while it runs.
bool preguntar(const std::function<bool(const std::string&)>& manejador, const std::string& url) {
  if (!manejador) return true;
  auto f = manejador;
  return f(url);
}

}  // namespace

bool navegacion(const Contexto& contexto, const Navegaciones& n, const Manejadores& m, const std::string& url,
                bool gesto) {
  const bool pedida = !n.permitida.empty() && url == n.permitida;
  if (n.de_ventana) {
    if (pedida) return true;
    const bool propia = contexto.origen_propio && contexto.origen_propio(url);
    if (!propia && url != "about:blank") return false;
    return preguntar(m.navegacion, url);
  }
  if (gesto || pedida || !m.sin_gesto) return preguntar(m.navegacion, url);
  return preguntar(m.sin_gesto, url);
}

bool carga_principal(const Navegaciones& n, const Manejadores& m, const std::string& url) {
  // Without a sub-frame handler every navigation was asked in full already.
  if (n.de_ventana || !m.sin_gesto) return true;
  return preguntar(m.navegacion, url);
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
