// Folders: the per-application folders from the XDG variables, and canonical paths.
#include "shell.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace shell {

namespace {

// An unset variable and one set to empty text both come back as empty text, so callers treat them
// the same.
std::string entorno(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v ? std::string(v) : std::string();
}

std::string hogar() {
  std::string h = entorno("HOME");
  // With HOME unset or empty, "/" stands in as the home, so the downloads fallback becomes
  // "//Downloads".
  return h.empty() ? std::string("/") : h;
}

std::string quitar_comillas(std::string v) {
  // Only one pair of double quotes around the whole value is removed: "\"$HOME/Descargas\""
  // becomes $HOME/Descargas, while a lone quote at one end is kept.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// XDG_DOWNLOAD_DIR from user-dirs.dirs ("$HOME/…" or an absolute path).
std::string carpeta_de_descargas() {
  std::ifstream f(base_xdg("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  std::string linea;
  while (std::getline(f, linea)) {
    const std::string clave = "XDG_DOWNLOAD_DIR=";
    if (linea.rfind(clave, 0) != 0) continue;
    std::string v = quitar_comillas(linea.substr(clave.size()));
    // Only a leading "$HOME" is expanded. With HOME=/home/u, "$HOME/Descargas" becomes
    // /home/u/Descargas; any other variable stays as written.
    if (v.rfind("$HOME", 0) == 0) v = hogar() + v.substr(5);
    // Relative values and the home folder itself are skipped. The loop then tries later matching
    // lines before falling back to Downloads.
    if (!v.empty() && v[0] == '/' && v != hogar() && v != hogar() + "/") return v;
  }
  return hogar() + "/Downloads";
}

}  // namespace

std::string base_xdg(const char* variable, const char* por_defecto) {
  std::string v = entorno(variable);
  // A relative value counts as unset.
  if (!v.empty() && v[0] == '/') return v;
  return hogar() + "/" + por_defecto;
}

Carpetas resolver_carpetas(const std::string& identificador) {
  return Carpetas{
      .config = base_xdg("XDG_CONFIG_HOME", ".config") + "/" + identificador,
      .registro = base_xdg("XDG_STATE_HOME", ".local/state") + "/" + identificador + "/logs",
      .descargas = carpeta_de_descargas(),
  };
}

Res<std::string> ruta_canonica(const std::string& ruta) {
  // realpath with a null buffer allocates the result, which is copied and freed below. On failure,
  // errno's text becomes the error.
  char* r = realpath(ruta.c_str(), nullptr);
  if (!r) return std::unexpected(Error{std::strerror(errno)});
  std::string c = r;
  std::free(r);
  return c;
}

}  // namespace shell
