// The translucent window backdrop on X11: blur behind the window where the window manager offers it.
#pragma once

#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>

namespace shell::gtk::fondo {

// True when the display is X11 and its window manager lists _KDE_NET_WM_BLUR_BEHIND_REGION in the root
// window's _NET_SUPPORTED.
bool disponible(GdkDisplay* pantalla);

// Dark or light material (a translucent tint of the page's canvas with blur behind it), or none.
Res<> aplicar(GtkWindow* ventana, WebKitWebView* vista, std::optional<bool> oscuro);

}  // namespace shell::gtk::fondo
