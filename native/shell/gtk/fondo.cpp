/*
 * Gives windows the page's canvas colours and an optional translucent blurred backdrop. lienzo
 * tags a window with the kestrova-lienzo class and stores its colours on it. Through seguir_tema,
 * it then keeps the CSS variant, the X11 background and the web view's colour in step with the
 * display's dark preference. aplicar turns the backdrop on or off: the kestrova-fondo class plus
 * the KDE blur-behind property, only on X11 when the window manager lists it. Each CSS provider is
 * installed once per process with the colours of its first call.
 */
#include "fondo.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace shell::gtk::fondo {

namespace {

constexpr const char* kClase = "kestrova-fondo";
constexpr const char* kSinFondo = "this desktop offers no translucent window backdrop";

// A colour as CSS: "rgba(r, g, b, alpha)".
std::string css_de(const Color& c, const char* alfa) {
  // Color{18, 52, 86} with "0.72" gives "rgba(18, 52, 86, 0.72)".
  return "rgba(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " + alfa + ")";
}

// The page's canvas colours, translucent: the materials behind the window's content.
void aplicar_css(const Lienzo& colores) {
  // Later calls with other colours change nothing; the first colours hold for every window.
  static bool hecho = false;
  if (hecho) return;
  hecho = true;
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string reglas =
      "window.kestrova-fondo { background: " + css_de(colores.claro, "0.72") +
      "; }\nwindow.kestrova-fondo.kestrova-fondo-oscuro { background: " + css_de(colores.oscuro, "0.72") + "; }";
  gtk_css_provider_load_from_data(css, reglas.c_str(), -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

constexpr const char* kLienzo = "kestrova-lienzo";
constexpr const char* kColores = "kestrova-lienzo-colores";
GdkRGBA rgba_de(const Color& c) { return GdkRGBA{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1}; }

// The canvas colours a window was given by `lienzo`.
const Lienzo& colores_de(GtkWindow* ventana) {
  // Dereferenced unchecked, so this applies only to a window already passed to lienzo.
  return *static_cast<const Lienzo*>(g_object_get_data(G_OBJECT(ventana), kColores));
}

// The page's canvas colours, opaque: the window's own background while no backdrop is on.
void aplicar_css_lienzo(const Lienzo& colores) {
  static bool hecho = false;
  if (hecho) return;
  hecho = true;
  GtkCssProvider* css = gtk_css_provider_new();
  // `:not(.kestrova-fondo)` lets the translucent rules take over while the backdrop is on.
  const std::string reglas = "window.kestrova-lienzo:not(.kestrova-fondo) { background: " + css_de(colores.claro, "1") +
                             "; }\nwindow.kestrova-lienzo.kestrova-lienzo-oscuro:not(.kestrova-fondo) { background: " +
                             css_de(colores.oscuro, "1") + "; }";
  gtk_css_provider_load_from_data(css, reglas.c_str(), -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// The X11 window's own background, which the server shows from the moment the window is mapped until GTK
// draws its first frame (black otherwise).
void fondo_x11(GtkWindow* ventana, bool oscuro) {
  GdkDisplay* pantalla = gtk_widget_get_display(GTK_WIDGET(ventana));
  GdkSurface* superficie = gtk_native_get_surface(GTK_NATIVE(ventana));
  // Does nothing off X11 or before the window is realized, since there is no X window yet.
  if (!pantalla || !GDK_IS_X11_DISPLAY(pantalla) || !superficie) return;
  const Color& c = oscuro ? colores_de(ventana).oscuro : colores_de(ventana).claro;
  Display* x = gdk_x11_display_get_xdisplay(pantalla);
  // Packed as 0xAARRGGBB: {18, 52, 86} becomes 0xff123456.
  XSetWindowBackground(
      x, gdk_x11_surface_get_xid(superficie),
      0xff000000ul | static_cast<unsigned long>(c.r) << 16 | static_cast<unsigned long>(c.g) << 8 | c.b);
}

// Follows the display's theme; the web view keeps its transparent background while the backdrop is on.
void seguir_tema(GtkWindow* ventana) {
  gboolean oscuro = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &oscuro, nullptr);
  GtkWidget* w = GTK_WIDGET(ventana);
  fondo_x11(ventana, oscuro);
  if (oscuro)
    gtk_widget_add_css_class(w, "kestrova-lienzo-oscuro");
  else
    gtk_widget_remove_css_class(w, "kestrova-lienzo-oscuro");
  auto* vista = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(ventana), "kestrova-lienzo-vista"));
  // While the backdrop class is on, the web view is left transparent so the blur shows through.
  if (vista && !gtk_widget_has_css_class(w, kClase)) {
    const GdkRGBA c = rgba_de(oscuro ? colores_de(ventana).oscuro : colores_de(ventana).claro);
    webkit_web_view_set_background_color(vista, &c);
  }
}

}  // namespace

void lienzo(GtkWindow* ventana, WebKitWebView* vista, const Lienzo& colores) {
  aplicar_css_lienzo(colores);
  gtk_widget_add_css_class(GTK_WIDGET(ventana), kLienzo);
  g_object_set_data(G_OBJECT(ventana), "kestrova-lienzo-vista", vista);
  g_object_set_data_full(
      G_OBJECT(ventana), kColores, new Lienzo(colores), +[](gpointer p) { delete static_cast<Lienzo*>(p); });
  seguir_tema(ventana);
  // The X background can only be set once a surface exists, so it is applied again at realize.
  g_signal_connect(ventana, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) { seguir_tema(GTK_WINDOW(w)); }),
                   nullptr);
  // Connected with the window as object, so the handler goes away when the window is finalized.
  g_signal_connect_object(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                          G_CALLBACK(+[](GObject*, GParamSpec*, gpointer v) { seguir_tema(GTK_WINDOW(v)); }), ventana,
                          GConnectFlags{});
}

bool disponible(GdkDisplay* pantalla) {
  if (!pantalla || !GDK_IS_X11_DISPLAY(pantalla)) return false;
  Display* x = gdk_x11_display_get_xdisplay(pantalla);
  // With only_if_exists set, an atom nobody has interned comes back as None, and the backdrop
  // counts as unavailable.
  const Atom soportado = XInternAtom(x, "_NET_SUPPORTED", True);
  const Atom difuminado = XInternAtom(x, "_KDE_NET_WM_BLUR_BEHIND_REGION", True);
  if (soportado == None || difuminado == None) return false;
  Atom tipo = None;
  int formato = 0;
  unsigned long n = 0, resto = 0;
  unsigned char* datos = nullptr;
  bool hay = false;
  // Reads up to 4096 32-bit items of the root window's supported list. Only when the blur atom is
  // among them is the backdrop offered.
  if (XGetWindowProperty(x, DefaultRootWindow(x), soportado, 0, 4096, False, XA_ATOM, &tipo, &formato, &n, &resto,
                         &datos) == Success &&
      datos && formato == 32) {
    const auto* atomos = reinterpret_cast<const Atom*>(datos);
    for (unsigned long i = 0; i < n && !hay; ++i) hay = atomos[i] == difuminado;
  }
  if (datos) XFree(datos);
  return hay;
}

// No `oscuro` clears the backdrop; true or false turns it on in the dark or light variant. Turning
// it on fails without an X11 surface, or when the window manager does not advertise the blur.
Res<> aplicar(GtkWindow* ventana, WebKitWebView* vista, std::optional<bool> oscuro, const Lienzo& colores) {
  GtkWidget* w = GTK_WIDGET(ventana);
  GdkDisplay* pantalla = gtk_widget_get_display(w);
  GdkSurface* superficie = gtk_native_get_surface(GTK_NATIVE(ventana));
  const bool x11 = pantalla && GDK_IS_X11_DISPLAY(pantalla) && superficie;
  if (!oscuro) {
    // Clearing: a window that never had the backdrop is already clear.
    if (!gtk_widget_has_css_class(w, kClase)) return {};
    gtk_widget_remove_css_class(w, kClase);
    gtk_widget_remove_css_class(w, "kestrova-fondo-oscuro");
    // Puts back the canvas colour that seguir_tema keeps off the web view while the backdrop is
    // on.
    if (gtk_widget_has_css_class(w, kLienzo)) seguir_tema(ventana);
    if (x11) {
      Display* x = gdk_x11_display_get_xdisplay(pantalla);
      XDeleteProperty(x, gdk_x11_surface_get_xid(superficie), XInternAtom(x, "_KDE_NET_WM_BLUR_BEHIND_REGION", False));
    }
    return {};
  }
  if (!x11) return std::unexpected(Error{"the window has no native handle"});
  if (!disponible(pantalla)) return std::unexpected(Error{kSinFondo});
  aplicar_css(colores);
  gtk_widget_add_css_class(w, kClase);
  if (*oscuro)
    gtk_widget_add_css_class(w, "kestrova-fondo-oscuro");
  else
    gtk_widget_remove_css_class(w, "kestrova-fondo-oscuro");
  if (vista) {
    // A fully transparent web view lets the translucent window background show.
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
