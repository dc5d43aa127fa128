// The navigation policy of web views: the engine's decisions handed to the shared rules.
#include "interno.hpp"

#include <libsoup/soup.h>

namespace shell::gtk {

gboolean al_decidir_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo, gpointer datos) {
  auto* v = como_vista(datos);
  return v->app->al_decidir(*v, decision, static_cast<int>(tipo)) ? TRUE : FALSE;
}

// Reports the request to politica::nueva_ventana with its URL (empty when the action carries no
// request) and whether a user gesture caused it; returning null means the engine creates no web
// view.
GtkWidget* al_crear_cb(WebKitWebView*, WebKitNavigationAction* accion, gpointer datos) {
  auto* v = como_vista(datos);
  WebKitURIRequest* pedido = webkit_navigation_action_get_request(accion);
  const char* uri = pedido ? webkit_uri_request_get_uri(pedido) : nullptr;
  politica::nueva_ventana(v->manejadores, uri ? uri : "", webkit_navigation_action_is_user_gesture(accion));
  return nullptr;  // new windows are always denied
}

// True stops the signal's other handlers; the answer comes from politica::carga_fallida by way of
// al_fallar_carga.
gboolean al_fallar_carga_cb(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer datos) {
  auto* v = como_vista(datos);
  return v->app->al_fallar_carga(*v, uri, error) ? TRUE : FALSE;
}

namespace {

// True only when the Content-Disposition type is attachment in any letter case: "Attachment;
// filename=a.pdf" gives true, "inline" or a missing header gives false. The type string libsoup
// returns is freed here.
bool es_adjunto(WebKitURIResponse* respuesta) {
  SoupMessageHeaders* cabeceras = respuesta ? webkit_uri_response_get_http_headers(respuesta) : nullptr;
  char* disposicion = nullptr;
  if (!cabeceras || !soup_message_headers_get_content_disposition(cabeceras, &disposicion, nullptr)) return false;
  const bool adjunto = disposicion && g_ascii_strcasecmp(disposicion, "attachment") == 0;
  g_free(disposicion);
  return adjunto;
}

}  // namespace

// True means this handler settled the decision itself; false leaves it to the signal's further
// handling and the engine's default.
bool Aplicacion::al_decidir(Vista& v, void* d, int tipo) {
  auto* decision = static_cast<WebKitPolicyDecision*>(d);
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A frame's document, after its redirects, before any of it is shown.
    auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* respuesta = webkit_response_policy_decision_get_response(r);
    const char* u = respuesta ? webkit_uri_response_get_uri(respuesta) : nullptr;
    const politica::Respuesta datos{
        .url = u ? u : "",
        .principal = webkit_response_policy_decision_is_main_frame_main_resource(r) != FALSE,
        .adjunto = es_adjunto(respuesta),
        .mostrable = webkit_response_policy_decision_is_mime_type_supported(r) != FALSE};
    // Every response decision is settled here, from the URL, whether it is the main frame's
    // document, the attachment flag and whether the engine can show the type.
    switch (politica::respuesta(v.navegaciones, v.manejadores, datos, ahora())) {
      case politica::Destino::Mostrar: webkit_policy_decision_use(decision); break;
      case politica::Destino::Descargar: webkit_policy_decision_download(decision); break;
      case politica::Destino::Parar: webkit_policy_decision_ignore(decision); break;  // the view stays on its page
    }
    return true;
  }
  WebKitNavigationAction* accion =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* pedido = webkit_navigation_action_get_request(accion);
  const std::string url = pedido && webkit_uri_request_get_uri(pedido) ? webkit_uri_request_get_uri(pedido) : "";
  const bool gesto = webkit_navigation_action_is_user_gesture(accion);
  // New-window actions are reported and then always ignored, so the page never gets a second
  // window.
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    politica::nueva_ventana(v.manejadores, url, gesto);
    webkit_policy_decision_ignore(decision);
    return true;
  }
  // An allowed navigation returns false so the engine goes on with it; a refused one is ignored
  // and reported as handled.
  if (politica::navegacion(contexto(), v.navegaciones, v.manejadores, url, gesto, ahora())) return false;
  webkit_policy_decision_ignore(decision);
  return true;
}

bool Aplicacion::al_fallar_carga(Vista& v, const char* uri, const void* e) {
  const auto* error = static_cast<const GError*>(e);
  // Refused, replaced or turned into a download.
  const bool detenida = !error || error->domain == WEBKIT_POLICY_ERROR ||
                        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  return politica::carga_fallida(v.navegaciones, v.manejadores, uri ? uri : "", detenida, ahora());
}

}  // namespace shell::gtk
