// The page bridge: calls from an application page with their replies, and events delivered to it.
#include "../mensaje.hpp"
#include "interno.hpp"

namespace shell::gtk {

namespace {

// A reply of the page bridge; answered once on the main thread, released there if never answered.
struct Respuesta {
  Respuesta(WebKitScriptMessageReply* r, JSCContext* c) : respuesta(r), contexto(c) {}
  Respuesta(const Respuesta&) = delete;
  Respuesta& operator=(const Respuesta&) = delete;
  WebKitScriptMessageReply* respuesta;
  JSCContext* contexto;
  // Runs when the last holder lets go. If the call was never answered, the error reply is posted
  // with g_idle_add so it runs on the main loop whichever thread dropped the last reference, and
  // the reply and context references are released there.
  ~Respuesta() {
    if (!respuesta) return;
    auto* par = new std::pair<WebKitScriptMessageReply*, JSCContext*>(respuesta, contexto);
    g_idle_add(
        [](gpointer p) -> gboolean {
          auto* par = static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(p);
          webkit_script_message_reply_return_error_message(par->first, "call abandoned");
          webkit_script_message_reply_unref(par->first);
          g_object_unref(par->second);
          delete par;
          return G_SOURCE_REMOVE;
        },
        par);
  }
};

}  // namespace

gboolean al_mensaje_cb(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* respuesta,
                       gpointer datos) {
  auto* v = como_vista(datos);
  // The page sends its call as JSON text.
  std::string texto;
  // A value that is not a string leaves the text empty, and leer_mensaje judges it.
  if (jsc_value_is_string(valor)) {
    char* t = jsc_value_to_string(valor);
    texto = t ? t : "";
    g_free(t);
  }
  v->app->al_mensaje(*v, texto, respuesta, jsc_value_get_context(valor));
  // TRUE tells the engine that a reply will come through `respuesta`, now or later.
  return TRUE;
}

void Aplicacion::al_mensaje(Vista& v, const std::string& json, void* r, void* ctx) {
  auto* respuesta = static_cast<WebKitScriptMessageReply*>(r);
  auto m = leer_mensaje(json);
  if (!m) {
    // A call that cannot be parsed is refused at once, before any reference to the reply is taken.
    webkit_script_message_reply_return_error_message(respuesta, "malformed bridge call");
    return;
  }
  // The reply and its JS context are referenced so they outlive this handler until the answer; the
  // shared record is what both the responder and the destructor check.
  auto pendiente = std::make_shared<Respuesta>(webkit_script_message_reply_ref(respuesta),
                                               JSC_CONTEXT(g_object_ref(static_cast<JSCContext*>(ctx))));
  const char* pagina = webkit_web_view_get_uri(v.vista);
  Llamada ll{
      .nombre = std::move(m->nombre),
      .args = std::move(m->args),
      .repetidas = std::move(m->repetidas),
      .ventana = v.ventana,
      .vista = v.etiqueta,
      .pagina = pagina ? pagina : "",
      .respondedor = Respondedor([this, pendiente](bool ok, Json valor) {
        std::string sobre = sobre_de_respuesta(ok, valor);
        // Sent on the main thread; a null reply there means the call was already answered, so only
        // the first answer reaches the page.
        en_principal([pendiente, sobre = std::move(sobre)] {
          if (!pendiente->respuesta) return;
          // Sent as JSON text: the page parses it, so members keep their order.
          JSCValue* val = jsc_value_new_string(pendiente->contexto, sobre.c_str());
          webkit_script_message_reply_return_value(pendiente->respuesta, val);
          g_object_unref(val);
          webkit_script_message_reply_unref(pendiente->respuesta);
          g_object_unref(pendiente->contexto);
          pendiente->respuesta = nullptr;
        });
      }),
  };
  if (m->profunda) {
    // A call nested too deeply is failed through its own responder, so the page gets the error by
    // the usual reply path.
    ll.respondedor.fallo(Json(error_de_profundidad(ll.nombre, *m->profunda)));
    return;
  }
  atender(std::move(ll));
}

void Aplicacion::hacer_emitir(const std::string& nombre, const std::string& carga, const std::string* a) {
  // The event name is JSON-escaped while `carga` goes in as written, as the argument expression;
  // the guard skips pages without the runtime object.
  const std::string js =
      "window.__kestrova&&window.__kestrova.__entregar(" + texto_json(Json(nombre)) + "," + carga + ")";
  for (const auto& [etiqueta, v] : vistas_) {
    // Only application views subscribed to the event receive it, and with `a` given, only the view
    // with that label.
    if (!v->de_app || !suscrita(etiqueta, nombre)) continue;
    if (a && etiqueta != *a) continue;
    // No callback is passed, so the script's result and any error are dropped.
    webkit_web_view_evaluate_javascript(v->vista, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

bool Aplicacion::hacer_es_vista_propia(const std::string& vista) {
  auto i = vistas_.find(vista);
  return i != vistas_.end() && i->second->de_app;
}

}  // namespace shell::gtk
