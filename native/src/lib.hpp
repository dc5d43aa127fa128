// Start-up and the command dispatcher: the table of every module's rows, and the program's assembly.
#pragma once

#include "nucleo/comandos.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrova {

// ---- the dispatcher

// The command table: one row per command whose body exists.
const std::vector<Fila>& tabla_de_comandos();
// Takes a call whose name is exactly in the table; declines any other.
bool manejar(shell::App& app, shell::Llamada& llamada);
// The same over a given table.
bool despachar(std::span<const Fila> tabla, shell::App& app, shell::Llamada& llamada);

// ---- start-up

// Registers the services, the managed states, the command handler and the setup hook, in that order.
shell::Constructor ensamblar();
// The URLs of one deep-link delivery when every one is an absolute URL; nothing otherwise.
std::optional<std::vector<std::string>> enlaces_validos(std::vector<std::string> urls);
// The deep-link listener: each URL goes to `Sesion::recibir_enlace`, then to `enlaces::recibir`, in order.
void al_recibir_enlaces(shell::App& app, std::vector<std::string> urls);
// Builds and runs the application; answers the process's exit status.
int run(const std::function<void(shell::Contexto&)>& ajustar = {});  // `ajustar` edits the context first

}  // namespace kestrova
