// The clipboard commands: the session's copy and paste tools run under the limits.
#include "nucleo/portapapeles.hpp"

#include "nucleo/soporte.hpp"
#include "shell/proceso.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace kestrova::portapapeles {

namespace {

// Guards `fijadas`, because `fijar_herramientas` may set it while `herramientas` reads it from
// another thread.
std::mutex herramientas_mutex;
// Stays empty until `fijar_herramientas` is called. Once it is set, it takes precedence over the
// WAYLAND_DISPLAY check on every later call.
std::optional<Herramientas> fijadas;

AppError no_valido() { return AppError::interno("texto no válido"); }

}  // namespace

Herramientas herramientas() {
  {
    std::lock_guard lock(herramientas_mutex);
    // Answers a copy, so the lock is released before the caller starts the tool.
    if (fijadas) return *fijadas;
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An empty WAYLAND_DISPLAY counts as unset, so xclip is chosen.
  if (wayland && *wayland) return {{"wl-copy"}, {"wl-paste", "--no-newline"}};
  return {{"xclip", "-selection", "clipboard", "-i"}, {"xclip", "-selection", "clipboard", "-o"}};
}

void fijar_herramientas(Herramientas h) {
  std::lock_guard lock(herramientas_mutex);
  fijadas = std::move(h);
}

bool sin_texto(std::string_view error) {
  // What the paste tools print when the clipboard is empty or holds no text:
  //   xclip -o:  "Error: target STRING not available" (any target name)
  //   wl-paste:  "Nothing is copied", "No selection", "No suitable type of content copied"
  for (std::string_view senal : {"not available", "Nothing is copied", "No selection", "No suitable type of content"})
    if (error.find(senal) != std::string_view::npos) return true;
  return false;
}

asio::awaitable<Resultado<Json>> escribir(shell::App& app, std::string texto) {
  // Refuses the text before any process starts: ill-formed UTF-8, more than 2000 scalar values
  // counted after decoding (2000 "é" pass at 4000 bytes), or a NUL byte, which is valid UTF-8 and
  // so needs its own check.
  if (!soporte::utf8_valido(texto) || soporte::decodificar(texto).size() > kMaxCaracteres ||
      texto.find('\0') != std::string::npos)
    co_return fallo(no_valido());
  shell::proceso::Peticion p;
  p.argv = herramientas().copiar;
  p.entrada = std::move(texto);
  p.limite = kLimite;
  auto tarea = shell::proceso::ejecutar(app, std::move(p));
  auto r = co_await std::move(tarea);
  using shell::proceso::Fin;
  switch (r.fin) {
    case Fin::Salio:
      // A successful copy answers JSON null.
      if (r.estado == 0) co_return Json(nullptr);
      co_return fallo(AppError::interno("no se pudo copiar"));
    case Fin::Agotado:
    case Fin::Desbordado: co_return fallo(AppError::interno("no se pudo copiar"));
    case Fin::FalloDeEs:
      // A broken pipe while the text is being fed reads as a failed copy, while other I/O failures
      // pass on the process layer's `r.texto`.
      if (r.tubo_roto) co_return fallo(AppError::interno("no se pudo copiar"));
      co_return fallo(AppError::interno(r.texto));
    case Fin::NoIniciado: co_return fallo(AppError::interno(r.texto));
  }
  // Reached only for a `fin` value that none of the cases above handles.
  co_return fallo(AppError::interno("no se pudo copiar"));
}

asio::awaitable<Resultado<std::string>> leer_comando(shell::App& app) {
  shell::proceso::Peticion p;
  p.argv = herramientas().pegar;
  // Standard output is capped at 8000 bytes and standard error at 4096, which is enough for
  // `sin_texto` to find its signals.
  p.salida = kMaxBytesLeidos;
  p.error = 4096;
  p.limite = kLimite;
  auto tarea = shell::proceso::ejecutar(app, std::move(p));
  auto r = co_await std::move(tarea);
  using shell::proceso::Fin;
  switch (r.fin) {
    case Fin::Salio:
      if (r.estado != 0) {
        // A non-zero exit whose standard error says the clipboard holds no text answers an empty
        // string, not a failure.
        if (sin_texto(r.error)) co_return std::string();
        co_return fallo(AppError::interno("portapapeles no disponible"));
      }
      break;
    // Output past the byte cap is treated like an over-long text and answers empty.
    case Fin::Desbordado: co_return std::string();
    case Fin::Agotado: co_return fallo(AppError::interno("portapapeles no disponible"));
    case Fin::NoIniciado:
    case Fin::FalloDeEs: co_return fallo(AppError::interno(r.texto));
  }
  // Ill-formed UTF-8 is an error, while a valid text of more than 2000 scalar values is dropped
  // silently and answers empty.
  if (!soporte::utf8_valido(r.salida)) co_return fallo(no_valido());
  if (soporte::decodificar(r.salida).size() > kMaxCaracteres) co_return std::string();
  co_return std::move(r.salida);
}

std::vector<Fila> filas() {
  std::vector<Fila> f;
  // The text becomes a JSON string, and an error passes through unchanged.
  f.push_back(asincrono("portapapeles_leer", [](Llamador quien) -> asio::awaitable<Resultado<Json>> {
    auto tarea = leer_comando(quien.app);
    auto r = co_await std::move(tarea);
    if (!r) co_return fallo(r.error());
    co_return Json(std::move(*r));
  }));
  f.push_back(asincrono(
      "portapapeles_escribir",
      [](Llamador quien, std::string texto) -> asio::awaitable<Resultado<Json>> {
        auto tarea = escribir(quien.app, std::move(texto));
        co_return co_await std::move(tarea);
      },
      Arg<std::string>{"texto"}));
  return f;
}

}  // namespace kestrova::portapapeles
