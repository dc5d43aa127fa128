// The rules of web views that every backend applies the same way: which pages a window's own web view may
// load, which handler decides a navigation of a child web view (a gesture, a possible sub-frame, the main
// frame's load), new windows, and the checks of view operations. A backend reports what its engine does
// and only carries out the answer.
#pragma once

#include "shell.hpp"

#include <string>

namespace shell::politica {

// What a backend keeps of one web view for these rules.
struct Navegaciones {
  bool de_ventana = false;  // the window's own web view
  std::string permitida;    // asked by the native side: decided as a navigation with a gesture, until it loads
};

// A navigation that a frame of the view is about to make (a redirect included), before anything of it is
// requested; `gesto`: a user gesture started it. True lets it proceed.
// - A window's own web view stays on the application's pages (and "about:blank"), then asks its handler;
//   what the native side asked for goes through unasked.
// - A child web view asks its full handler (`navegacion`) when a gesture started the navigation or the
//   native side asked for it; otherwise it may be a sub-frame's, and `sin_gesto` decides it (starting
//   nothing) when the view has one.
bool navegacion(const Contexto& contexto, const Navegaciones& n, const Manejadores& m, const std::string& url,
                bool gesto);

// The main frame of a child web view is about to show what it loaded from `url` (after every redirect), or
// the engine's error page for it when it could not be loaded. True lets it; false stops the load (or drops
// the error page) and the view stays on its page. What `sin_gesto` let through is
// decided here by the full handler, which starts what it must (the system browser, a re-entry).
bool carga_principal(const Navegaciones& n, const Manejadores& m, const std::string& url);

// The view has committed a new document.
void documento_nuevo(Navegaciones& n);

// A request of the page to open a window; the window is always denied. Only one that a gesture started
// reaches the handler, as a blocked pop-up would not.
void nueva_ventana(const Manejadores& m, const std::string& url, bool gesto);

// A zoom factor: finite and above 0 ("invalid zoom factor").
Res<> comprobar_zoom(double factor);
// A window's own web view is laid out by its window: it is never moved or resized.
Error no_se_mueve();         // "the window's own webview cannot be moved"
Error no_se_redimensiona();  // "the window's own webview cannot be resized"

}  // namespace shell::politica
