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

// Paints a window that may turn translucent, and its web view, in the page's opaque canvas colour of the
// display's theme (light or dark, following its changes) until a backdrop is applied: so the window is
// never black or blank before the page first paints, with or without a compositor.
void lienzo(GtkWindow* ventana, WebKitWebView* vista, const Lienzo& colores);

// Dark or light material (a translucent tint of the page's canvas with blur behind it), or none.
Res<> aplicar(GtkWindow* ventana, WebKitWebView* vista, std::optional<bool> oscuro, const Lienzo& colores);

}  // namespace shell::gtk::fondo
