// The rules of web views that every backend applies the same way: which pages a window's own web view may
// load, which handler decides a navigation of a child web view (a gesture, a possible sub-frame, the main
// frame's load), new windows, and the checks of view operations. A backend reports what its engine does
// and only carries out the answer.
#pragma once

#include "contexto.hpp"
#include "tipos.hpp"
#include "vistas.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace shell::politica {

// A navigation to an outside page that no gesture started may be the main frame's, for which the engine
// starts a web process of its own: a view has at most this many of them under way, each counted until a
// sub-frame's response shows it was an embedded frame, or for `kSinGesto`.
inline constexpr std::size_t kAjenasEnCurso = 4;
inline constexpr auto kSinGesto = std::chrono::seconds(10);

// Outside pages that no gesture asked for.
struct Ajenas {
  std::deque<std::pair<std::string, Instante>> en_curso;  // let through, maybe the main frame's: URL, when
  // When the main frame last reached one and it was decided in full (the system browser): once every
  // `kSinGesto` at most.
  std::optional<Instante> decidida;
};

// What a backend keeps of one web view for these rules.
struct Navegaciones {
  bool de_ventana = false;  // the window's own web view
  std::string permitida;    // asked by the native side: decided as a navigation with a gesture, until it loads
  Ajenas ajenas;
};

// A navigation that a frame of the view is about to make (a redirect included), before anything of it is
// requested; `gesto`: a user gesture started it. True lets it proceed.
// - A window's own web view stays on the application's pages (and "about:blank"), then asks its handler;
//   what the native side asked for goes through unasked.
// - A child web view asks its full handler (`navegacion`) when a gesture started the navigation or the
//   native side asked for it; otherwise it may be a sub-frame's, and `sin_gesto` decides it (starting
//   nothing) when the view has one. An outside page is let through only while the view has fewer than
//   `kAjenasEnCurso` of them under way.
bool navegacion(const Contexto& contexto, Navegaciones& n, const Manejadores& m, const std::string& url, bool gesto,
                Instante ahora);

// The main frame of a child web view is about to show what it loaded from `url` (after every redirect), or
// the engine's error page for it when it could not be loaded. True lets it; false stops the load (or drops
// the error page) and the view stays on its page. What `sin_gesto` let through is decided here by the full
// handler, which starts what it must (the system browser, a re-entry); an outside page reaches it once
// every `kSinGesto` at most, and is stopped without asking otherwise.
bool carga_principal(Navegaciones& n, const Manejadores& m, const std::string& url, Instante ahora);

// A response that a frame of the view received for its document, before any of it is shown.
struct Respuesta {
  std::string url;
  bool principal = true;  // the main frame's (else a sub-frame's)
  bool adjunto = false;   // Content-Disposition: attachment
  bool mostrable = true;  // of a type the engine displays
};
enum class Destino { Mostrar, Descargar, Parar };
// What the frame does with it: what it would not show (an attachment, a type the engine does not display)
// goes to the download handler, or is stopped in a view without one; the main frame's document is decided
// by `carga_principal`; a sub-frame's is shown.
Destino respuesta(Navegaciones& n, const Manejadores& m, const Respuesta& r, Instante ahora);

// A load of the main frame failed; `detenida`: it was stopped (refused, replaced, turned into a download)
// and shows nothing. Any other failure would show the engine's error page: the rules decide that load as
// one that answered (carga_principal). True drops the error page, and the view stays on its page.
bool carga_fallida(Navegaciones& n, const Manejadores& m, const std::string& url, bool detenida, Instante ahora);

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
