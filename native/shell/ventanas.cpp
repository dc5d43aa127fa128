// Windows by label: their operations posted to the main thread, their page URL, their shortcuts and the
// shell's errors.
#include "shell.hpp"

namespace shell {

// The final empty string covers values outside the enumerators.
std::string_view nombre_de_operacion(OpVentana op) {
  switch (op) {
    case OpVentana::Desminimizar: return "ventana_desminimizar";
    case OpVentana::Mostrar: return "ventana_mostrar";
    case OpVentana::Ocultar: return "ventana_ocultar";
    case OpVentana::Enfocar: return "ventana_enfocar";
    case OpVentana::Destruir: return "ventana_destruir";
  }
  return "";
}

std::string url_de_pagina(const Contexto& contexto, std::string_view pagina) {
  while (!pagina.empty() && pagina.front() == '/') pagina.remove_prefix(1);
  const std::string base = contexto.desarrollo_url.empty() ? "app://localhost/" : contexto.desarrollo_url;
  return base + std::string(pagina);
}

Error no_hay_ventana(const std::string& e) { return Error{"window not found: " + e}; }
Error ya_hay_ventana(const std::string& e) { return Error{"a window with label `" + e + "` already exists"}; }

// Needs Ctrl or Meta. K counts whatever Alt and Shift say; any other key with Alt does not. The
// zoom keys (+ = - _ 0) count with or without Shift, V only with Shift, and comma and 1 to 9 only
// without it. For example, Ctrl+Shift+V is a shortcut, Ctrl+V and Ctrl+Alt+1 are not.
bool es_atajo_de_ventana(const Tecla& t) {
  if (!t.ctrl && !t.meta) return false;
  const std::string& k = t.clave;
  if (k == "k" || k == "K") return true;
  if (t.alt) return false;
  if (k == "+" || k == "=" || k == "-" || k == "_" || k == "0") return true;
  if (k == "v" || k == "V") return t.shift;
  if (t.shift) return false;
  return k == "," || (k.size() == 1 && k[0] >= '1' && k[0] <= '9');
}

// The page is recorded and the view's state reset only after the backend has created the window,
// so a failed creation leaves nothing behind. vista_nueva gets the window's label because its main
// web view carries it.
Res<> App::crear_ventana(const EspecVentana& espec) {
  return en_principal_esperando<Res<>>([&]() -> Res<> {
    auto r = hacer_crear_ventana(espec);
    if (!r) return r;
    paginas_de_ventana_[espec.etiqueta] = espec.pagina;
    vista_nueva(espec.etiqueta);
    return r;
  });
}
bool App::existe_ventana(const std::string& e) {
  return en_principal_esperando<bool>([&] { return hacer_existe_ventana(e); });
}
std::vector<std::string> App::ventanas() {
  return en_principal_esperando<std::vector<std::string>>([&] { return hacer_ventanas(); });
}
Res<> App::ventana_desminimizar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_ventana(OpVentana::Desminimizar, e); });
}
Res<> App::ventana_mostrar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_ventana(OpVentana::Mostrar, e); });
}
Res<> App::ventana_ocultar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_ventana(OpVentana::Ocultar, e); });
}
Res<> App::ventana_enfocar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_ventana(OpVentana::Enfocar, e); });
}
Res<> App::ventana_destruir(const std::string& e) {
  return en_principal_res([this, e] { return hacer_ventana(OpVentana::Destruir, e); });
}
Res<> App::ventana_fondo(const std::string& e, std::optional<bool> oscuro) {
  return en_principal_res([this, e, oscuro] { return hacer_ventana_fondo(e, oscuro); });
}
// Runs on the main thread, so it calls the backend directly; when no window remains the loop ends
// with status 0.
void App::al_destruirse_ventana() {
  if (hacer_ventanas().empty()) hacer_salir(0);
}
void App::al_evento_de_ventana(const std::string& e, OyenteVentana oyente) {
  en_principal([this, e, oyente = std::move(oyente)]() mutable { hacer_al_evento_de_ventana(e, std::move(oyente)); });
}

}  // namespace shell
