// X11 properties for the window tests, apart from the suite (Xlib's macros clash with the HTTP server's).
#include "x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace prueba_x11 {

// Reads and changes what the X server holds for the program's GTK windows, reaching Xlib through
// GDK's X11 backend, so it only works on an X11 display. Each function gets the Xlib display from
// the window's GDK display and the X window id from its native surface. The blur functions look at
// one property of a window and write or delete _NET_SUPPORTED on the root window. Pixel reads and
// the lookup by label give the tests what the X server shows and which window to ask about.
bool pide_difuminado(GtkWindow* w) {
  Display* x = gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(w)));
  Atom tipo = None;
  int formato = 0;
  unsigned long n = 0, resto = 0;
  unsigned char* datos = nullptr;
  const Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(w)));
  // Only the property's type is checked, so reading 16 32-bit units is enough and the data is
  // freed unread; when the property is missing the type stays None and the answer is false.
  XGetWindowProperty(x, xid, XInternAtom(x, "_KDE_NET_WM_BLUR_BEHIND_REGION", False), 0, 16, False, AnyPropertyType,
                     &tipo, &formato, &n, &resto, &datos);
  if (datos) XFree(datos);
  return tipo == XA_CARDINAL;
}

void anunciar_difuminado(GtkWindow* w, bool si) {
  Display* x = gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(w)));
  const Atom soportado = XInternAtom(x, "_NET_SUPPORTED", False);
  if (si) {
    Atom lista[] = {XInternAtom(x, "_KDE_NET_WM_BLUR_BEHIND_REGION", False)};
    // PropModeReplace leaves the root window's _NET_SUPPORTED listing only this one atom, and the
    // other branch deletes the whole property, not just this entry.
    XChangeProperty(x, DefaultRootWindow(x), soportado, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(lista), 1);
  } else {
    XDeleteProperty(x, DefaultRootWindow(x), soportado);
  }
  // XSync makes the server apply the change before the caller goes on and looks for the window's
  // response.
  XSync(x, False);
}

std::vector<unsigned> pixeles(GtkWindow* w, int x, int y, int ancho, int alto) {
  Display* d = gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(w)));
  // Flushes this connection's pending requests so the image is taken after them.
  XSync(d, False);
  XImage* img =
      XGetImage(d, xid(w), x, y, static_cast<unsigned>(ancho), static_cast<unsigned>(alto), AllPlanes, ZPixmap);
  std::vector<unsigned> r;
  if (!img) return r;
  for (int j = 0; j < alto; ++j)
    for (int i = 0; i < ancho; ++i) r.push_back(static_cast<unsigned>(XGetPixel(img, i, j) & 0xffffff));
  XDestroyImage(img);
  return r;
}

unsigned long xid(GtkWindow* w) { return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(w))); }

GtkWindow* ventana_gtk(const std::string& etiqueta) {
  GListModel* lista = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(lista); ++i) {
    auto* w = GTK_WINDOW(g_list_model_get_item(lista, i));
    // g_list_model_get_item hands back a new reference; dropping it at once leaves the pointer
    // held by the list of toplevels, so the returned window is borrowed, not owned.
    g_object_unref(w);
    const char* e = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "kestrova-etiqueta"));
    if (e && etiqueta == e) return w;
  }
  return nullptr;
}

}  // namespace prueba_x11
