// X11 properties for the window tests.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace prueba_x11 {
// True when the window's surface carries the blur-behind request.
bool pide_difuminado(GtkWindow* w);
// Lists (or stops listing) blur behind windows in the root window's _NET_SUPPORTED.
void anunciar_difuminado(GtkWindow* w, bool si);
// The colours of a rectangle of the window as the X server shows it (window coordinates, 0xRRGGBB, row by
// row); empty when it cannot be read.
std::vector<unsigned> pixeles(GtkWindow* w, int x, int y, int ancho, int alto);
// The X window id of a GTK window.
unsigned long xid(GtkWindow* w);
// The program's GTK window of a label; null when there is none.
GtkWindow* ventana_gtk(const std::string& etiqueta);
}  // namespace prueba_x11
