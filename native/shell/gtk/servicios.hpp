// The shell services on Linux: single instance over a Unix socket, opener, OS information, restart.
#pragma once

#include "../shell.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace shell::gtk {
class Aplicacion;
}

namespace shell::gtk::servicios {

// The program's arguments (without the program name) and the whole command line, read once.
const std::vector<std::string>& argumentos();

// Single instance: hands the arguments and folder to a running instance (`entregado`), or takes the
// instance socket (`escucha` ≥ 0, at `ruta`); with neither, the program runs without the service.
// `error`: a running instance was found but the arguments are too long to hand over.
struct Toma {
  bool entregado = false;
  int escucha = -1;
  std::string ruta;
  std::optional<Error> error{};
};
std::string ruta_de_instancia(const std::string& identificador);
Toma tomar_instancia(const std::string& identificador, const std::vector<std::string>& args, const std::string& cwd);
// Accepts later launches on the runtime; each one is handed to the application.
asio::awaitable<void> servir_instancias(Aplicacion& app, int escucha);
void soltar_instancia(const std::string& ruta);

// True for a URL of the deep-link scheme.
bool es_enlace(std::string_view arg, std::string_view esquema);

Res<> abrir_url(const std::string& url);
Res<> mostrar_en_carpeta(const std::string& ruta);
Res<> abrir_ruta(const std::string& ruta);
// Runs the program again in place of this process; returns only when that failed.
std::string reiniciar();  // re-executes the program; answers why it could not
// The person's preferred languages for the web engine ("fr-FR"), from LANGUAGE (a list, when the locale
// is not C) and the locale (LC_ALL, LC_MESSAGES, LANG, the first set), whether installed or not; empty
// for the C locale.
std::vector<std::string> idiomas_preferidos(const char* (*entorno)(const char*) = [](const char* n) -> const char* {
  return std::getenv(n);
});

// OS information by operation name ("plataforma", "arquitectura"…); nullopt when not provided.
std::optional<Json> info_so(std::string_view op);

// The first finished load of an application window's page. Defined in al_cargar.cpp, which each program
// compiles in: only the start-up benchmark's build (KESTROVA_SALIR_AL_CARGAR) does anything there.
void al_cargar_principal();

}  // namespace shell::gtk::servicios
