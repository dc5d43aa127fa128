// The GTK backend's own records of windows and web views, and the engine callbacks one of its files
// connects and another defines.
#pragma once

#include "../politica.hpp"
#include "gtk.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace shell::gtk {

extern const char* const kPaginaJs;  // pagina.js, compiled in

inline constexpr const char* kCanal = "kestrova";

inline std::string texto_json(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

struct Aplicacion::Ventana {
  std::string etiqueta;
  GtkWindow* ventana = nullptr;
  GtkOverlay* capa = nullptr;
  std::vector<OyenteVentana> oyentes;
};

struct Aplicacion::Vista {
  Aplicacion* app = nullptr;
  std::string etiqueta;
  std::string ventana;
  WebKitWebView* vista = nullptr;
  WebKitUserContentManager* contenido = nullptr;
  bool principal = false;  // the window's own web view
  bool de_app = false;     // gets the bridge and the page runtime
  Rect zona;
  Manejadores manejadores;
  politica::Navegaciones navegaciones;
  bool reintento_tls = false;      // a load that failed on TLS is being made again
  bool fondo_provisional = false;  // the given colour stands until the first document commits
  std::string mostrada;            // the last URL the view showed
};

inline Aplicacion::Vista* como_vista(gpointer p) { return static_cast<Aplicacion::Vista*>(p); }

// Engine signal handlers that vistas.cpp and aplicacion.cpp connect. The page bridge's call (puente.cpp):
gboolean al_mensaje_cb(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* respuesta, gpointer datos);
// the policy decisions and a failed load (politica.cpp):
gboolean al_decidir_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo, gpointer datos);
GtkWidget* al_crear_cb(WebKitWebView*, WebKitNavigationAction* accion, gpointer datos);
gboolean al_fallar_carga_cb(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer datos);
// a load's progress and its TLS failure (cargas.cpp):
void al_cargar_cb(WebKitWebView*, WebKitLoadEvent evento, gpointer datos);
gboolean al_fallar_tls_cb(WebKitWebView*, char* uri, GTlsCertificate* certificado, GTlsCertificateFlags,
                          gpointer datos);
// a download of the network session (descargas.cpp):
void al_descargar_cb(WebKitNetworkSession*, WebKitDownload* descarga, gpointer);

}  // namespace shell::gtk
