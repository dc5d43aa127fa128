// The app's own deep links: reading them into actions, the pending open request for the front-end, and
// the one check of in-app paths from outside.
#pragma once

#include "base/url.hpp"
#include "nucleo/comandos.hpp"
#include "nucleo/error.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrova {

// An in-app destination: a product key and an optional path that passed `ruta_valida`.
struct Enlace {
  std::string clave;
  std::optional<std::string> ruta;
  // {"clave": …, "ruta": … or null}
  Json json() const;
  bool operator==(const Enlace&) const = default;
};

// The most recent open request that the front-end has not taken yet.
class Pendiente {
 public:
  // Replaces what was there.
  void poner(Enlace e);
  // Takes it out, leaving nothing.
  std::optional<Enlace> tomar();

 private:
  std::mutex mutex_;
  std::optional<Enlace> enlace_;
};

namespace enlaces {

inline constexpr std::string_view kEsquema = "kestrova";

struct Abrir {
  Enlace enlace;
  bool operator==(const Abrir&) const = default;
};
struct Escanear {
  std::string volver;  // in-app path, optionally "#" and a fragment
  std::string param;   // query key of the result; "codigo" by default
  std::vector<std::string> formatos;
  bool operator==(const Escanear&) const = default;
};
using Accion = std::variant<Abrir, Escanear>;

// The action of an app-scheme URL; nothing for anything else or anything malformed.
std::optional<Accion> interpretar(std::string_view url);
// "kestrova://abrir/KEY[/][?ruta=PATH]"; the key as written, without escapes.
std::optional<Accion> abrir(std::string_view url);
// "kestrova://escanear[/]?volver=PATH[#FRAGMENT][&param=NAME][&formatos=A,B]".
std::optional<Accion> escanear(std::string_view url);

// True for a path that is safe to append to a product's origin: valid UTF-8, "/" first but not "//", at
// most 1000 bytes, no control or white-space character nor "#", "@", "\", and none of "..", "%2e", "%2f",
// "%5c" (any case) or "://".
bool ruta_valida(std::string_view ruta);
// The fragment of a scan link's return path: valid UTF-8, "/" first but not "//", at most 200 bytes, no
// "..", "://", control or white-space character, "\" or "#".
bool fragmento_valido(std::string_view fragmento);

// Puts the link into `Pendiente`, replacing what was there.
void dejar_pendiente(shell::App& app, Enlace enlace);
// Handles one app-scheme URL: an open link is kept pending, "main" raised and "abrir-producto" emitted; a
// scan link is checked and dropped; anything else is ignored.
void recibir(shell::App& app, const std::string& url);

// `enlace_pendiente`.
std::vector<Fila> filas();

}  // namespace enlaces

}  // namespace kestrova
