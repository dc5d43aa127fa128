// X11 properties for the window tests.
#pragma once

#include <gtk/gtk.h>

namespace prueba_x11 {
// True when the window's surface carries the blur-behind request.
bool pide_difuminado(GtkWindow* w);
// Lists (or stops listing) blur behind windows in the root window's _NET_SUPPORTED.
void anunciar_difuminado(GtkWindow* w, bool si);
}  // namespace prueba_x11
