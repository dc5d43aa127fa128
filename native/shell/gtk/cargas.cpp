// Loads of web views as they progress: a new document, start and end, and the retry of a TLS failure.
#include "../confianza.hpp"
#include "interno.hpp"
#include "servicios.hpp"

namespace shell::gtk {

void al_cargar_cb(WebKitWebView*, WebKitLoadEvent evento, gpointer datos) {
  auto* v = como_vista(datos);
  v->app->al_cambiar_carga(*v, static_cast<int>(evento));
}

gboolean al_fallar_tls_cb(WebKitWebView*, char* uri, GTlsCertificate* certificado, GTlsCertificateFlags,
                          gpointer datos) {
  auto* v = como_vista(datos);
  return v->app->al_fallar_tls(*v, uri, certificado) ? TRUE : FALSE;
}

void Aplicacion::al_cambiar_carga(Vista& v, int evento) {
  if (evento == WEBKIT_LOAD_COMMITTED) {
    al_comprometer_documento(v.etiqueta, v.navegaciones);
    if (std::exchange(v.fondo_provisional, false)) {
      // A page is drawn as a browser draws it: where it paints no background, the engine's own canvas.
      const GdkRGBA blanco{1, 1, 1, 1};
      webkit_web_view_set_background_color(v.vista, &blanco);
    }
    return;
  }
  if (evento == WEBKIT_LOAD_STARTED) {
    const char* u = webkit_web_view_get_uri(v.vista);
    al_empezar_carga(v.etiqueta, u ? u : "", v.navegaciones);
  }
  if (evento == WEBKIT_LOAD_FINISHED) al_acabar_carga(v.etiqueta);
  if (evento != WEBKIT_LOAD_STARTED && evento != WEBKIT_LOAD_FINISHED) return;
  if (evento == WEBKIT_LOAD_FINISHED && std::exchange(v.reintento_tls, false)) return;
  const char* u = webkit_web_view_get_uri(v.vista);
  Carga c{.url = u ? u : "", .terminada = evento == WEBKIT_LOAD_FINISHED};
  if (c.terminada && v.de_app) servicios::al_cargar_principal();
  if (v.manejadores.carga) {
    auto f = v.manejadores.carga;
    f(c);
  }
}

bool Aplicacion::al_fallar_tls(Vista& v, const char* uri, void* c) {
  auto* certificado = static_cast<GTlsCertificate*>(c);
  auto archivo = uri ? shell::autoridad_de_prueba_para(uri) : std::nullopt;
  if (!archivo) return false;
  GList* autoridades = g_tls_certificate_list_new_from_file(archivo->c_str(), nullptr);
  bool emitido = false;
  for (GList* i = autoridades; i && !emitido; i = i->next)
    emitido = g_tls_certificate_verify(certificado, nullptr, G_TLS_CERTIFICATE(i->data)) == 0;
  g_list_free_full(autoridades, g_object_unref);
  if (!emitido) return false;
  // Every loopback name, an IPv6 one with and without brackets: the page's frames may use another one.
  for (const char* host : {"127.0.0.1", "[::1]", "::1", "localhost"})
    webkit_network_session_allow_tls_certificate_for_host(static_cast<WebKitNetworkSession*>(sesion_), certificado,
                                                          host);
  v.reintento_tls = true;  // the failed load's end is not a page load
  webkit_web_view_load_uri(v.vista, uri);
  return true;
}

}  // namespace shell::gtk
