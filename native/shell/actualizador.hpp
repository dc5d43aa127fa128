// The shell's update service: checks the feed, downloads a package, verifies its minisign signature,
// replaces the program file with it, and starts the program again. Shared by every backend.
#pragma once

#include "shell/shell.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::actualizador {

// The platform key of this build in a feed's "platforms".
inline constexpr std::string_view kPlataforma = "linux-x86_64";

struct Ajustes {
  std::string url;                     // the feed (https only)
  std::string clave;                   // the minisign public-key file, as Base64 of its text (or the text itself)
  std::string destino;                 // the file an install replaces; empty: the running program's file
  std::string version;                 // the running version
  std::chrono::seconds limite{60};     // whole-request time
  std::size_t maximo_feed = 1u << 20;  // bytes
  std::size_t maximo_paquete = std::size_t{512} << 20;  // bytes
};

// What a check found.
struct Hallazgo {
  std::string version;
  std::string fecha;  // the feed's "pub_date"
  std::string notas;  // the feed's "notes"
  Json bruto;         // the feed as it came
  std::string url;    // this platform's package
  std::string firma;  // its signature (the .minisig file, as Base64 or as text)
};

// "1.2.3" < "1.2.4"; texts that are not three dotted numbers ("v" before, "-…" or "+…" after allowed) are
// not versions (nullopt).
std::optional<std::vector<unsigned long>> leer_version(std::string_view v);
// True when `a` is a higher version than `b`; false when either does not read.
bool mas_nueva(std::string_view a, std::string_view b);

// Reads a feed: none when its version is not higher than `actual`.
Res<std::optional<Hallazgo>> leer_feed(std::string_view cuerpo, std::string_view actual);

// Verifies `datos` against a minisign signature and public key (legacy "Ed" and prehashed "ED" forms, the key
// id, and the trusted comment's global signature). Every refusal says "signature".
Res<> verificar(std::string_view datos, std::string_view firma, std::string_view clave);

// A bounded HTTPS GET (TLS verified); a status other than 2xx is an error.
Res<std::string> obtener(const std::string& url, std::size_t maximo, std::chrono::seconds limite);

// Blocking steps, run off the main thread.
Res<std::optional<Hallazgo>> buscar(const Ajustes& a);
Res<std::string> descargar(const Ajustes& a, const Hallazgo& h);  // the verified package
// Verifies again, checks the package is an x86-64 ELF executable, writes it beside the destination, flushes
// it and renames it over the destination. Errors read "ENAME: text".
Res<> instalar(const Ajustes& a, std::string_view paquete, std::string_view firma);

// Executes `ruta` with `args` in place of this process; returns only on failure.
Res<> reejecutar(const std::string& ruta, const std::vector<std::string>& args);
// The running program's file, from /proc/self.
std::string programa_en_curso();

// Takes charge of "plugin:actualizador|buscar", "|descargar", "|instalar" (true); declines other calls.
// The work runs on the app's blocking pool; the handle answered by a check is
// {"id", "version", "fecha", "notas", "bruto"}, and the download and install take {"id"}.
bool atender(App& app, Llamada& llamada);

}  // namespace shell::actualizador
