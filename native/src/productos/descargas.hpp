// Downloads of product views and the recent documents: where a requested file may go, what a finished
// one leaves behind, the notice to the main page, and the commands that list, reveal and open the files.
#pragma once

#include "nucleo/comandos.hpp"
#include "nucleo/error.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// One downloaded file; `ruta` never leaves the native side.
struct Documento {
  uint64_t id = 0;
  std::string nombre;
  std::string ruta;
  bool operator==(const Documento&) const = default;
};
// {"id", "nombre"}, in that order.
Json a_json(const Documento& d);

// The payload of "descarga-terminada".
struct Aviso {
  std::string nombre;
  bool ok = false;
  bool bloqueada = false;
  bool operator==(const Aviso&) const = default;
};
// {"nombre", "ok", "bloqueada"}, in that order.
Json a_json(const Aviso& a);

// Managed state. Each of the three parts has its own lock, taken for its own operation only; no
// operation holds two.
class Descargas {
 public:
  static constexpr std::size_t kMaximoRecientes = 12;

  Descargas() = default;
  Descargas(const Descargas&) = delete;
  Descargas& operator=(const Descargas&) = delete;

  // ---- downloads in progress, by the shell's download id
  void anotar_pendiente(uint64_t descarga, const std::string& ruta);  // replaces an entry for the id
  std::optional<std::string> quitar_pendiente(uint64_t descarga);
  // The paths of every unfinished download.
  std::set<std::string> rutas_pendientes() const;

  // ---- the last successful download
  void fijar_ultima(const std::string& ruta);
  std::optional<std::string> ultima() const;

  // Records a successful download at `ruta` with the next id: any record of the same path leaves, the new
  // one goes to the front, and only the newest twelve stay. Answers the new record.
  Documento registrar(const std::string& ruta);
  // The recent document with that id whose file still exists.
  std::optional<Documento> documento(uint64_t id) const;
  // The recent documents whose file still exists, newest first.
  std::vector<Documento> recientes() const;
  // Every stored record, missing files included (they keep their place).
  std::vector<Documento> guardados() const;

 private:
  mutable std::mutex pendientes_mutex_;
  std::map<uint64_t, std::string> pendientes_;
  mutable std::mutex ultima_mutex_;
  std::optional<std::string> ultima_;
  mutable std::mutex recientes_mutex_;
  std::vector<Documento> recientes_;
  std::atomic<uint64_t> siguiente_{0};
};

namespace descargas {

// A file name safe to create in the Downloads folder: the last path part, without control, bidirectional
// control or forbidden characters, trimmed, with a bounded stem and extension and reserved device names
// prefixed by "_". Never empty; at most 121 characters.
std::string sanear_nombre(std::string_view propuesto);
// True when the name's extension (after its last "." past the first character, any case) is an
// executable, script, installer or package type of any desktop platform.
bool extension_bloqueada(std::string_view nombre);
// True for an https URL of the platform's own pages, or a blob URL created by one.
bool origen_aceptable(const std::string& url, const std::set<std::string>& internos);
// A path in `carpeta` for `nombre` that is neither an entry of the folder (links are not followed, so a
// dangling link counts as taken) nor in `ocupadas`: the name itself, else "stem (n).ext" for n = 1…999,
// else "stem (pid).ext" without looking.
std::string ruta_libre(const std::string& carpeta, const std::string& nombre, const std::set<std::string>& ocupadas);

// The commands documentos_recientes, mostrar_documento, abrir_documento and mostrar_descarga.
std::vector<Fila> filas();

}  // namespace descargas

namespace vista {

// The download handler of product web views (main thread). A product view installs it as
//   m.descarga = [&app, etiqueta](shell::PeticionDescarga& p) { return vista::atender_descarga(app, etiqueta, p); };
//   m.fin_descarga = [&app, etiqueta](const shell::FinDescarga& f) { vista::atender_descarga(app, etiqueta, f); };
// or with `manejar_descargas` below.
//
// Requested: answers true when the download may go on to `peticion.destino`, which it has replaced with a
// free path in the Downloads folder; false (with a blocked notice to "main") for a view that is not a
// product view, an outside origin, a blocked type or a Downloads folder that cannot be made.
bool atender_descarga(shell::App& app, const std::string& etiqueta, shell::PeticionDescarga& peticion);
// Finished: records a successful download and sends its notice to "main"; answers true.
bool atender_descarga(shell::App& app, const std::string& etiqueta, const shell::FinDescarga& fin);
// Installs both handlers above in the view's handlers.
void manejar_descargas(shell::App& app, const std::string& etiqueta, shell::Manejadores& m);

}  // namespace vista

}  // namespace kestrova
