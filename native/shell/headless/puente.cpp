// The page bridge: page calls, the operations they run, events and the pages' subscriptions to them.
#include "interno.hpp"

namespace shell::headless {

// ---- page calls and simulations

void Aplicacion::llamar(std::string nombre, Json args, std::string ventana, std::string pagina,
                        Respondedor::Entrega entrega, Repetidas repetidas) {
  // With no page given, the call counts as coming from the window's own page, or from index.html
  // when the window is unknown.
  if (pagina.empty()) {
    auto i = ventanas_.find(ventana);
    pagina = url_de_pagina(contexto(), i != ventanas_.end() ? i->second.espec.pagina : "index.html");
  }
  // The window's label also names the view, since a window's own web view is created under the
  // same label.
  Llamada ll{
      .nombre = std::move(nombre),
      .args = std::move(args),
      .repetidas = std::move(repetidas),
      .ventana = ventana,
      .vista = ventana,
      .pagina = std::move(pagina),
      .respondedor = Respondedor([this, entrega = std::move(entrega)](bool ok, Json v) {
        // The reply is posted through publicar, not run at once from inside atender.
        publicar([entrega, ok, v = std::move(v)]() mutable { entrega(ok, std::move(v)); });
      }),
  };
  atender(std::move(ll));
}

// ---- events

void Aplicacion::hacer_emitir(const std::string& nombre, const std::string& carga, const std::string* a) {
  // The payload text is parsed here, so a malformed payload throws; with no target the event is
  // logged as meant for all.
  anotar(Json{{"evento", nombre}, {"carga", Json::parse(carga)}, {"a", a ? *a : std::string("todas")}});
}

// False for an unknown view as well as for a child view.
bool Aplicacion::hacer_es_vista_propia(const std::string& vista) {
  auto i = vistas_.find(vista);
  return i != vistas_.end() && i->second.propia;
}

void Aplicacion::al_operar(const Llamada& ll) {
  anotar(Json{{"op", "plugin"}, {"nombre", ll.nombre}, {"etiqueta", ll.vista}, {"args", ll.args}});
}

}  // namespace shell::headless
