// The calculator window: a second small window on the application's own calculator page, created on first
// use and afterwards only hidden and shown, so the page keeps its state for the run.
#pragma once

#include "nucleo/comandos.hpp"
#include "nucleo/error.hpp"

#include <string>
#include <vector>

namespace kestrova::calculadora {

inline constexpr const char* kEtiqueta = "calculadora";
inline constexpr const char* kPagina = "index.html?utilidad=calculadora";

// The window's description: its page, title, sizes, and handlers that keep it on the application's pages,
// deny new windows and turn a close request into hiding.
shell::EspecVentana espec(shell::App& app, std::string titulo);

// `mostrar_calculadora`: raises the window when it exists (title unchanged), else creates it.
asio::awaitable<Resultado<Json>> mostrar(shell::App& app, std::string titulo);

// `mostrar_calculadora`, and the backdrop commands `window_backdrop_kind` and `window_set_backdrop`.
std::vector<Fila> filas();

}  // namespace kestrova::calculadora
