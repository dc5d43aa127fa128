// The front-end's log: "kestrova.log" in the log folder, one line per entry, trimmed from the front when it
// grows past 200 KiB.
#pragma once

#include "nucleo/comandos.hpp"
#include "nucleo/error.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::registro {

using Momento = std::chrono::system_clock::time_point;

inline constexpr std::size_t kUmbralDeRecorte = 204'800;
inline constexpr std::size_t kTamanoTrasRecorte = 102'400;

// Only ASCII letters, digits, "-" and "_", at most 24 of them; "app" when none is left.
std::string limpiar_origen(std::string_view origen);
// Control characters turned to spaces, white-space runs collapsed to one space, ends trimmed, then cut to
// 600 characters.
std::string limpiar_texto(std::string_view texto);
// Whole seconds since 1970-01-01T00:00:00Z, fractions dropped; 0 for an instant before it.
int64_t segundos_desde_1970(Momento momento);
// "2025-03-07T09:05:01Z": the UTC date and time of a count of seconds since 1970, without time-zone data.
std::string marca_de_tiempo(int64_t segundos);
// The whole line for an entry made at `momento`, line feed included.
std::string linea(Momento momento, std::string_view origen, std::string_view texto);
// What a log of more than 204,800 bytes keeps: its last 102,400 bytes or fewer, from a line start, whatever
// the bytes are.
std::string cola(std::string_view contenido);

// Appends one entry to "kestrova.log" in `carpeta`, creating the folder and trimming the file first.
Resultado<void> anotar(const std::string& carpeta, std::string_view origen, std::string_view texto, Momento momento);

// `anotar_registro`.
std::vector<Fila> filas();

}  // namespace kestrova::registro
