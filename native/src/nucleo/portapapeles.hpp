// Plain-text access to the system clipboard through the session's clipboard tools, each call its own
// child process bounded in time and size.
#pragma once

#include "nucleo/comandos.hpp"
#include "nucleo/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::portapapeles {

inline constexpr std::size_t kMaxCaracteres = 2000;
inline constexpr std::size_t kMaxBytesLeidos = 8000;
inline constexpr shell::Duracion kLimite{2000};

// The command lines of the copy tool (reads its standard input) and the paste tool (writes the text).
struct Herramientas {
  std::vector<std::string> copiar;
  std::vector<std::string> pegar;
};

// The session's tools: wl-copy / wl-paste under Wayland (WAYLAND_DISPLAY set), xclip otherwise; unless
// replaced for the rest of the run by `fijar_herramientas`.
Herramientas herramientas();
void fijar_herramientas(Herramientas h);

// True when a failed paste tool's standard error says the clipboard holds no text, which the page reads
// as an empty clipboard rather than a failure.
bool sin_texto(std::string_view error);

// `portapapeles_escribir`: puts the text on the clipboard.
asio::awaitable<Resultado<Json>> escribir(shell::App& app, std::string texto);
// `portapapeles_leer`: the clipboard's text, or an empty text when it holds none or more than the limits.
asio::awaitable<Resultado<std::string>> leer_comando(shell::App& app);

// `portapapeles_leer` and `portapapeles_escribir`.
std::vector<Fila> filas();

}  // namespace kestrova::portapapeles
