// What a web view does when its web process ends: the first end loads its page again at once; a view
// whose process keeps ending soon after each load is bounded (a child view stays unloaded until it is
// asked to load, a window's own view waits a doubling pause).
#pragma once

#include "tipos.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace shell::fin_de_proceso {

// An end this soon after the view's last load is a repeat.
inline constexpr Duracion kSeguidas = std::chrono::seconds(30);
// A window's own view waits 1 s after its first repeat, twice as long after each further one, at most this.
inline constexpr Duracion kPausaMaxima = std::chrono::seconds(60);

// What the shell keeps of a view whose process has ended; the view has none before its first end.
struct Historial {
  std::optional<Instante> carga;  // the last load after an end (the rule's own, or one the program asked for)
  int repetidas = 0;              // repeats in a row
  uint64_t turno = 0;             // counts the ends and the loads asked after them: a pending load of an
                                  // earlier one is dropped
  std::string pagina;             // set while a child view is left unloaded: where a reload takes it
};

// The pause before the view is loaded again (zero: at once), or nothing when it is not loaded again by
// itself. Counts the end in `h`; a load the rule starts at once is recorded at `ahora`.
std::optional<Duracion> decidir(Historial& h, Instante ahora, bool de_ventana);

}  // namespace shell::fin_de_proceso
