// Web views as the program describes them: their operations, loads, downloads, handlers and events.
#pragma once

#include "tipos.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Web-view operations without arguments of their own.
enum class OpVista { Mostrar, Ocultar, Enfocar, Recargar, Cerrar };
// The operation's name as logged ("vista_recargar").
std::string_view nombre_de_operacion(OpVista op);

struct Carga {
  std::string url;
  bool terminada = false;  // false: loading started
};
// A download is named by `id`, unique within the process run: two downloads of one URL are two ids.
struct PeticionDescarga {
  std::string url;
  std::string destino;  // proposed path; the handler may replace it
  uint64_t id = 0;
};
struct FinDescarga {
  std::string url;
  std::optional<std::string> ruta;
  bool ok = false;
  uint64_t id = 0;
};

// What a navigation that no gesture started may load where it was asked (`Manejadores::sin_gesto`).
enum class Subtrama {
  Rechazada,
  Propia,  // the platform's own page or file, or an empty frame
  Ajena,   // a page outside the platform's own hosts, as an embedded frame shows one
};

// Handlers of a child web view; all run on the main thread (the rules that call them: shell/politica.hpp).
// A navigation that a user gesture started, or that the native side asked for, goes to `navegacion`. One
// that no gesture started may be a sub-frame's (an embedded map, video or payment frame): it goes to
// `sin_gesto`, which must start nothing; before the main frame shows what such a navigation loaded (after
// its redirects), the shell asks `navegacion` about that URL and stops the load on false. A new-window
// request that no gesture started is denied without asking. A response that a frame would not show (an
// attachment, a type the engine does not display) goes to `descarga`.
struct Manejadores {
  std::function<bool(const std::string& url)> navegacion;  // true lets it proceed
  std::function<Subtrama(const std::string& url)> sin_gesto;
  std::function<void(const std::string& url)> nueva_ventana;  // the shell always denies the window
  std::function<void(const Carga&)> carga;
  std::function<bool(PeticionDescarga&)> descarga;  // true lets it go on to `destino`
  std::function<void(const FinDescarga&)> fin_descarga;
};

struct EspecVista {
  std::string etiqueta;
  std::string url;
  std::string agente;  // user agent; empty keeps the shell's
  Rect zona;
  // The view's colour until its first document commits; pages draw on the engine's own canvas.
  std::optional<Color> fondo;
  Manejadores manejadores;
};

// Native event raised by the backends when a window's own web view starts a new document; its payload is
// the web view's label as a JSON string.
inline constexpr std::string_view kDocumentoNuevo = "vista://documento-nuevo";
// Event raised when a web view's web process has ended (crashed, killed, over its memory limit), to native
// listeners and, for a view other than "main", to the page of "main"; its payload is {"vista": label,
// "motivo": the engine's reason, "recarga": milliseconds until the view is loaded again (0: at once), or
// null when it is not loaded again by itself (shell/fin_de_proceso.hpp)}.
inline constexpr std::string_view kProcesoTerminado = "vista://proceso-terminado";

// The shell's errors for a missing web view and for a label already taken, the same in every backend.
Error no_hay_vista(const std::string& etiqueta);  // "webview not found: LABEL"
Error ya_hay_vista(const std::string& etiqueta);  // "a webview with label `LABEL` already exists"

}  // namespace shell
