// Small helpers shared by the modules that keep local files: text as Unicode scalar values, and files
// written whole in one step.
#pragma once

#include "nucleo/error.hpp"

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
// Replaces the file at `ruta` with `bytes` in one step: a temporary file in the same folder, flushed to
// disk, then renamed over the old one. The old file's permission bits are kept; a failure leaves it as it
// was. `Interno` with the system's text on failure.
Resultado<void> reemplazar_archivo(const std::string& ruta, std::string_view bytes);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> leer_todo(const std::string& ruta);

}  // namespace kestrova::soporte
