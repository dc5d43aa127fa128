// Windows as the program describes them: their operations, events, description, shortcuts and theme.
#pragma once

#include "tipos.hpp"
#include "vistas.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace shell {

// Window operations without arguments of their own.
enum class OpVentana { Desminimizar, Mostrar, Ocultar, Enfocar, Destruir };
// The operation's name as logged ("ventana_mostrar").
std::string_view nombre_de_operacion(OpVentana op);

enum class TipoEventoVentana { PeticionDeCierre, Destruida, Otro };
struct EventoVentana {
  TipoEventoVentana tipo = TipoEventoVentana::Otro;
  bool impedir_cierre = false;  // a close-request handler sets it to keep the window
};
using OyenteVentana = std::function<void(EventoVentana&)>;

struct EspecVentana {
  std::string etiqueta;
  std::string pagina;  // path of the application page, e.g. "index.html?utilidad=calculadora"
  std::string titulo;
  double ancho = 800, alto = 600;
  double ancho_minimo = 0, alto_minimo = 0;
  bool centrada = false;
  bool transparente = false;
  bool visible = true;
  // Handlers of the window's own web view (navigation asked after the shell's own rule for application
  // pages, new windows always denied) and a listener of its events; installed in the step that creates
  // the window, so that no request falls before them.
  Manejadores manejadores;
  OyenteVentana oyente;
  // The window shows the application's own page: its web view gets the page bridge and the page runtime,
  // and stays on the application's origin unless the native side sends it elsewhere.
  bool propia = false;
};

// A key press as a page sees it: the KeyboardEvent's `key` and its modifiers.
struct Tecla {
  std::string clave;
  bool ctrl = false, alt = false, shift = false, meta = false;
};
// The window's shortcuts: the combinations that belong to the window's own page even while a child web
// view holds the keyboard focus (command + K, command + "," and 1 to 9, command + Shift + V, the zoom keys
// command + "+", "=", "-", "_" and "0"; command is Control or Meta). Every other key stays with the view.
bool es_atajo_de_ventana(const Tecla& t);

// The shell's errors for a missing window and for a label already taken, the same in every backend.
Error no_hay_ventana(const std::string& etiqueta);  // "window not found: LABEL"
Error ya_hay_ventana(const std::string& etiqueta);  // "a window with label `LABEL` already exists"

// The appearance of every window.
enum class Tema { Claro, Oscuro };

}  // namespace shell
