// A web view's loads as both backends report them: the page still shown while a load is provisional, and
// what a new document ends.
#include "politica.hpp"
#include "shell.hpp"

namespace shell {

void App::al_empezar_carga(const std::string& etiqueta, const std::string& mostrada, const politica::Navegaciones& n) {
  if (!hacer_existe_ventana(etiqueta) && !mostrada.empty() && n.permitida != mostrada) mostradas_[etiqueta] = mostrada;
}

void App::al_comprometer_documento(const std::string& etiqueta, politica::Navegaciones& n) {
  suscripciones_.erase(etiqueta);  // a new document: its listeners start afresh
  politica::documento_nuevo(n);
  mostradas_.erase(etiqueta);
  olvidar_pagina(etiqueta);
  if (hacer_existe_ventana(etiqueta))
    notificar(std::string(kDocumentoNuevo), Json(etiqueta).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void App::al_acabar_carga(const std::string& etiqueta) { mostradas_.erase(etiqueta); }

void App::vista_nueva(const std::string& etiqueta) {
  suscripciones_.erase(etiqueta);
  mostradas_.erase(etiqueta);
  fines_de_proceso_.erase(etiqueta);
}

}  // namespace shell
