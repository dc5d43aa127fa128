#include "fondo.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace shell::gtk::fondo {

namespace {

constexpr const char* kClase = "kestrova-fondo";
constexpr const char* kSinFondo = "this desktop offers no translucent window backdrop";

// The page's canvas colours, translucent: the materials behind the window's content.
void aplicar_css() {
  static bool hecho = false;
  if (hecho) return;
  hecho = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "window.kestrova-fondo { background: rgba(250, 250, 250, 0.72); }\n"
                                  "window.kestrova-fondo.kestrova-fondo-oscuro { background: rgba(18, 18, 20, 0.72); }",
                                  -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

bool disponible(GdkDisplay* pantalla) {
  if (!pantalla || !GDK_IS_X11_DISPLAY(pantalla)) return false;
  Display* x = gdk_x11_display_get_xdisplay(pantalla);
  const Atom soportado = XInternAtom(x, "_NET_SUPPORTED", True);
  const Atom difuminado = XInternAtom(x, "_KDE_NET_WM_BLUR_BEHIND_REGION", True);
  if (soportado == None || difuminado == None) return false;
  Atom tipo = None;
  int formato = 0;
  unsigned long n = 0, resto = 0;
  unsigned char* datos = nullptr;
  bool hay = false;
  if (XGetWindowProperty(x, DefaultRootWindow(x), soportado, 0, 4096, False, XA_ATOM, &tipo, &formato, &n, &resto,
                         &datos) == Success &&
      datos && formato == 32) {
    const auto* atomos = reinterpret_cast<const Atom*>(datos);
    for (unsigned long i = 0; i < n && !hay; ++i) hay = atomos[i] == difuminado;
  }
  if (datos) XFree(datos);
  return hay;
}

Res<> aplicar(GtkWindow* ventana, WebKitWebView* vista, std::optional<bool> oscuro) {
  GtkWidget* w = GTK_WIDGET(ventana);
  GdkDisplay* pantalla = gtk_widget_get_display(w);
  GdkSurface* superficie = gtk_native_get_surface(GTK_NATIVE(ventana));
  const bool x11 = pantalla && GDK_IS_X11_DISPLAY(pantalla) && superficie;
  if (!oscuro) {
    // Clearing: a window that never had the backdrop is already clear.
    if (!gtk_widget_has_css_class(w, kClase)) return {};
    gtk_widget_remove_css_class(w, kClase);
    gtk_widget_remove_css_class(w, "kestrova-fondo-oscuro");
    if (x11) {
      Display* x = gdk_x11_display_get_xdisplay(pantalla);
      XDeleteProperty(x, gdk_x11_surface_get_xid(superficie), XInternAtom(x, "_KDE_NET_WM_BLUR_BEHIND_REGION", False));
    }
    return {};
  }
  if (!x11) return std::unexpected(Error{"the window has no native handle"});
  if (!disponible(pantalla)) return std::unexpected(Error{kSinFondo});
  aplicar_css();
  gtk_widget_add_css_class(w, kClase);
  if (*oscuro)
    gtk_widget_add_css_class(w, "kestrova-fondo-oscuro");
  else
    gtk_widget_remove_css_class(w, "kestrova-fondo-oscuro");
  if (vista) {
    GdkRGBA claro{0, 0, 0, 0};
    webkit_web_view_set_background_color(vista, &claro);
  }
  // An empty region asks for the blur behind the whole window.
  Display* x = gdk_x11_display_get_xdisplay(pantalla);
  XChangeProperty(x, gdk_x11_surface_get_xid(superficie), XInternAtom(x, "_KDE_NET_WM_BLUR_BEHIND_REGION", False),
                  XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
  XFlush(x);
  return {};
}

}  // namespace shell::gtk::fondo
