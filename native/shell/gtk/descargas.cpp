// Downloads: where each one goes, asked of its web view's handlers, and how it ended.
#include "interno.hpp"

#include <sys/stat.h>

namespace shell::gtk {

void al_descargar_cb(WebKitNetworkSession*, WebKitDownload* descarga, gpointer) {
  if (auto* app = Aplicacion::actual()) app->al_descargar(descarga);
}

namespace {

struct Seguimiento {
  uint64_t id = 0;  // names the download to the handlers
  std::string etiqueta;
  std::string url;
  bool fallida = false;
  bool rechazada = false;  // refused before it started: its end is not reported
  std::optional<std::string> ruta;
};

void rechazar(WebKitDownload* dl, Seguimiento* s) {
  s->rechazada = true;
  webkit_download_cancel(dl);
}

gboolean al_decidir_destino_cb(WebKitDownload* dl, const char* sugerido, gpointer p) {
  auto* s = static_cast<Seguimiento*>(p);
  auto* app = Aplicacion::actual();
  if (!app) {
    rechazar(dl, s);
    return TRUE;
  }
  std::string nombre = sugerido && *sugerido ? sugerido : "descarga";
  if (auto barra = nombre.rfind('/'); barra != std::string::npos) nombre = nombre.substr(barra + 1);
  PeticionDescarga pd{.url = s->url, .destino = app->carpetas().descargas + "/" + nombre, .id = s->id};
  if (!app->al_pedir_descarga(s->etiqueta, pd) || pd.destino.empty()) {
    rechazar(dl, s);
    return TRUE;
  }
  // Never over an existing file. WebKit, refused the overwrite, would fail the download and then delete
  // the file at its destination, so a taken destination fails the download before it gets one.
  struct stat st;
  if (lstat(pd.destino.c_str(), &st) == 0) {
    s->fallida = true;
    webkit_download_cancel(dl);
    return TRUE;
  }
  s->ruta = pd.destino;
  webkit_download_set_allow_overwrite(dl, FALSE);
  webkit_download_set_destination(dl, pd.destino.c_str());
  return TRUE;
}

void al_fallar_descarga_cb(WebKitDownload*, GError*, gpointer p) { static_cast<Seguimiento*>(p)->fallida = true; }

void al_terminar_descarga_cb(WebKitDownload*, gpointer p) {
  auto* s = static_cast<Seguimiento*>(p);
  if (s->rechazada) return;
  if (auto* app = Aplicacion::actual())
    app->al_terminar_descarga(
        s->etiqueta,
        FinDescarga{.url = s->url, .ruta = s->fallida ? std::nullopt : s->ruta, .ok = !s->fallida, .id = s->id});
}

}  // namespace

void Aplicacion::al_descargar(void* d) {
  auto* descarga = static_cast<WebKitDownload*>(d);
  WebKitWebView* wv = webkit_download_get_web_view(descarga);
  Vista* v = wv ? vista_de(wv) : nullptr;
  if (!v) {
    // Not from one of our web views: nothing decides where it would go, so it does not happen.
    webkit_download_cancel(descarga);
    return;
  }
  static uint64_t ultima = 0;  // main thread only
  auto* s = new Seguimiento{
      .id = ++ultima, .etiqueta = v->etiqueta, .url = "", .fallida = false, .rechazada = false, .ruta = std::nullopt};
  WebKitURIRequest* pedido = webkit_download_get_request(descarga);
  if (pedido && webkit_uri_request_get_uri(pedido)) s->url = webkit_uri_request_get_uri(pedido);
  g_object_set_data_full(G_OBJECT(descarga), "kestrova-descarga", s,
                         [](gpointer p) { delete static_cast<Seguimiento*>(p); });
  g_signal_connect(descarga, "decide-destination", G_CALLBACK(al_decidir_destino_cb), s);
  g_signal_connect(descarga, "failed", G_CALLBACK(al_fallar_descarga_cb), s);
  g_signal_connect(descarga, "finished", G_CALLBACK(al_terminar_descarga_cb), s);
}

bool Aplicacion::al_pedir_descarga(const std::string& etiqueta, PeticionDescarga& pd) {
  auto i = vistas_.find(etiqueta);
  // Only a web view with a download handler (a product view) ever saves a download.
  if (i == vistas_.end() || !i->second->manejadores.descarga) return false;
  auto f = i->second->manejadores.descarga;
  return f(pd);
}

void Aplicacion::al_terminar_descarga(const std::string& etiqueta, const FinDescarga& fin) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end() || !i->second->manejadores.fin_descarga) return;
  auto f = i->second->manejadores.fin_descarga;
  f(fin);
}

}  // namespace shell::gtk
