// The page bridge: the one answer of a call, which pages may call, and where each call goes.
#include "mensaje.hpp"
#include "shell.hpp"

namespace shell {

// Copies of a Respondedor share this one Estado, so the answered-once flag holds across every
// copy. A default-built Respondedor has no state: enviar does nothing and respondido answers
// false.
Respondedor::Respondedor(Entrega entrega) : estado_(std::make_shared<Estado>()) {
  estado_->entrega = std::move(entrega);
}

void Respondedor::enviar(bool ok, Json valor) const {
  // exchange(true) sets the flag and returns its old value in one atomic step, so only the first
  // ok or fallo gets through, from whichever thread. A state without an entrega is still marked
  // answered but delivers nothing.
  if (!estado_ || estado_->hecho.exchange(true)) return;
  if (estado_->entrega) estado_->entrega(ok, std::move(valor));
}
void Respondedor::ok(Json valor) const { enviar(true, std::move(valor)); }
void Respondedor::fallo(Json valor) const { enviar(false, std::move(valor)); }
bool Respondedor::respondido() const { return estado_ && estado_->hecho.load(); }

// A window may appear in several permission entries; a match in any of them grants the operation.
bool App::concedido(const std::string& ventana, const std::string& operacion) const {
  for (const auto& c : contexto_.permisos) {
    if (c.ventana != ventana) continue;
    for (const auto& op : c.operaciones)
      if (op == operacion) return true;
  }
  return false;
}

void App::al_operar(const Llamada&) {}

// The verdict is cached per web view and reused only while the call comes from the same URL; a
// different URL is judged again. origen_propio runs outside the lock. Without origen_propio, no
// page counts as the application's own.
bool App::pagina_propia(const Llamada& llamada) {
  if (!contexto_.origen_propio) return false;
  {
    std::lock_guard lock(paginas_mutex_);
    auto i = paginas_.find(llamada.vista);
    if (i != paginas_.end() && i->second.url == llamada.pagina) return i->second.propia;
  }
  const bool propia = contexto_.origen_propio(llamada.pagina);
  std::lock_guard lock(paginas_mutex_);
  paginas_[llamada.vista] = PaginaJuzgada{.url = llamada.pagina, .propia = propia};
  return propia;
}

void App::olvidar_pagina(const std::string& vista) {
  std::lock_guard lock(paginas_mutex_);
  paginas_.erase(vista);
}

// The checks run in a fixed order: the view and its page, then argument depth, then for "plugin:"
// names the window's grant. For example, an ungranted "plugin:x" fails with the "none" text and
// never reaches al_operar. Any other name goes to the program's handler, and a false answer from
// it reads as "not found".
void App::atender(Llamada llamada) {
  if (!hacer_es_vista_propia(llamada.vista) || !pagina_propia(llamada)) {
    llamada.respondedor.fallo(Json("Command " + llamada.nombre + " not allowed by ACL"));
    return;
  }
  if (auto clave = argumento_profundo(llamada.args)) {
    llamada.respondedor.fallo(Json(error_de_profundidad(llamada.nombre, *clave)));
    return;
  }
  // rfind with position 0 is a prefix test.
  if (llamada.nombre.rfind("plugin:", 0) == 0) {
    if (!concedido(llamada.ventana, llamada.nombre)) {
      llamada.respondedor.fallo(Json(llamada.nombre + " not allowed. Permissions associated with this command: none"));
      return;
    }
    al_operar(llamada);
    atender_operacion(llamada);
    return;
  }
  if (!manejador_ || !manejador_(*this, llamada)) {
    llamada.respondedor.fallo(Json("Command " + llamada.nombre + " not found"));
  }
}

}  // namespace shell
