// Child processes of the runtime: started with pipes in a process group of their own, fed and read
// asynchronously, bounded by a time limit on the shell's clock, and always waited for.
#pragma once

#include "shell/shell.hpp"

#include <optional>
#include <string>
#include <vector>

namespace shell::proceso {

struct Peticion {
  std::vector<std::string> argv;       // argv[0]: a path, or a name looked up on PATH
  std::optional<std::string> entrada;  // bytes written to standard input, then closed; none: /dev/null
  std::optional<std::size_t> salida;   // read standard output, at most this many bytes; none: /dev/null
  std::optional<std::size_t> error;    // read standard error, at most this many bytes; none: /dev/null
  Duracion limite{2000};               // from the start, on the shell's clock
};

enum class Fin {
  Salio,       // ended by itself: `estado` is its exit status, or -1 when a signal ended it
  Agotado,     // the limit passed first: killed and waited for
  Desbordado,  // standard output went past its bound: killed and waited for
  NoIniciado,  // could not be started: `texto` is the system's text
  FalloDeEs,   // a pipe failed (see `tubo_roto`): `texto` is the system's text; the child was still waited for
};

struct Resultado {
  Fin fin = Fin::Salio;
  int estado = -1;
  std::string salida;  // what was read of standard output (up to one byte past its bound)
  std::string error;   // what was read of standard error (cut at its bound)
  std::string texto;
  bool tubo_roto = false;  // the child closed its standard input before taking all of it
};

// Runs one child to its end. The child gets SIGPIPE at its default, no descriptor of ours besides the
// three standard ones, and its own process group, which is killed when the limit passes or the output
// overflows. Every path reaps the child; none is left as a zombie. A child that forks a background
// process (a clipboard owner, say) and ends by itself leaves that process alone.
asio::awaitable<Resultado> ejecutar(App& app, Peticion peticion);

}  // namespace shell::proceso
