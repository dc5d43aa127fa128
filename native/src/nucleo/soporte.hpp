// Small helpers shared by the modules that keep local files: text as Unicode scalar values, and files
// written whole in one step.
#pragma once

#include "nucleo/error.hpp"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::soporte {

// ---- text (UTF-8, counted in Unicode scalar values)

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool utf8_valido(std::string_view s);
// The scalar values of the text; an ill-formed byte reads as U+FFFD.
std::u32string decodificar(std::string_view s);
std::string codificar(std::u32string_view s);
// The Unicode White_Space property.
bool es_espacio(char32_t c);
// White space removed from both ends.
std::u32string recortar(std::u32string_view s);

// ---- files

// The system's text for an error number.
std::string texto_de_error(int numero);
// Writes every byte to the descriptor, repeating partial and interrupted writes.
Resultado<void> escribir_todo(int fd, std::string_view bytes);
// The file that `ruta` names once its symbolic links are followed (the link's target, even when that
// does not exist); `ruta` itself when it is no link. `Interno` for a link that cannot be read or a loop.
Resultado<std::string> destino_de(const std::string& ruta);
// Replaces the file at `ruta` with `bytes` in one step: a temporary file ".<name>.<pid>.<n>.tmp" in the
// same folder, flushed to disk, then renamed over the old one. Through a symbolic link, the file it names
// is the one replaced (or created), in its own folder. The old file's permission bits are kept; a
// failure leaves it as it was. `Interno` with the system's text on failure.
Resultado<void> reemplazar_archivo(const std::string& ruta, std::string_view bytes);
// Removes the temporaries that `reemplazar_archivo` left for `ruta` in processes that no longer run;
// answers how many went.
std::size_t quitar_temporales(const std::string& ruta);
// A descriptor of the regular file at `ruta` (symbolic links followed), opened with `flags` and `modo` as
// open(2) takes them. What names a FIFO, a device or a socket is refused without waiting for a writer or
// reader; `Interno` with "<ruta>: not a regular file" then, with the system's text for any other failure
// (errno left as open(2) set it).
Resultado<int> abrir_regular(const std::string& ruta, int flags, mode_t modo = 0);
// The whole regular file, or nothing when it cannot be read.
std::optional<std::string> leer_todo(const std::string& ruta);

}  // namespace kestrova::soporte
