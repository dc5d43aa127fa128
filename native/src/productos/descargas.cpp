/*
 * Decides where a download started in a product view may land and remembers what it produced. The
 * request handler cleans the proposed name, refuses views without the product prefix, outside
 * origins, blocked types and a missing Downloads folder, then picks a path free both on disk and
 * among unfinished downloads and notes it as pending under the shell's id. The finish handler
 * takes that pending entry back, prefers the path the shell reports, and on success stores it as
 * the last download and as a recent record; both handlers send a notice to the main page. The
 * commands read the same `Descargas` state and send out only ids and names.
 */
#include "productos/descargas.hpp"

#include "acceso/navegacion.hpp"
#include "base/caracteres.hpp"
#include "base/url.hpp"
#include "nucleo/soporte.hpp"
#include "productos/productos.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

namespace kestrova {

namespace {

// Executables, scripts and installers of every desktop platform, Linux launchers, self-running images
// and packages included.
constexpr std::array<std::string_view, 39> kBloqueadas = {
    "exe", "msi", "msp", "bat", "cmd", "com",     "scr",      "pif", "cpl", "ps1",    "psm1", "vbs",        "vbe",
    "js",  "jse", "wsf", "wsh", "hta", "lnk",     "dll",      "jar", "reg", "gadget", "appx", "msix",       "sh",
    "app", "dmg", "pkg", "apk", "iso", "desktop", "appimage", "deb", "rpm", "run",    "bin",  "flatpakref", "snap",
};

// Compared, in lower case, against the stem alone, so "CON", "con.txt" and "Lpt3.log" are all
// caught whatever extension follows.
constexpr std::array<std::string_view, 22> kReservados = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9",
};

// The name used when a path gives no valid component or cleaning leaves nothing.
constexpr std::string_view kSinNombre = "descarga";
// Counted in code points, extension (with its dot) included; `sanear_nombre` may add a "_" prefix,
// hence the header's 121.
constexpr std::size_t kMaximoNombre = 120;
constexpr std::size_t kMaximoExtension = 16;
// How many numbered names `ruta_libre` tries before falling back to the process id.
constexpr int kMaximoNumero = 999;

// ASCII only: bytes of multibyte UTF-8 sequences pass unchanged, which is enough for comparing
// with the ASCII tables above.
std::string minusculas(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Characters that never reach a file name: controls, the seven forbidden by common file systems, and the
// bidirectional controls that can make a name read differently from what it is.
bool se_quita(char32_t c) {
  if (base::es_control(c)) return true;
  switch (c) {
    case U'"':
    case U'*':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'|':
    case U'\u061C':
    case U'\u200E':
    case U'\u200F': return true;
    default: break;
  }
  // U+202A–U+202E are the embeddings and overrides, U+2066–U+2069 the isolates.
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Dots and white space are trimmed from both ends of a cleaned name, e.g. "..report.pdf. " becomes
// "report.pdf".
bool recortable(char32_t c) { return c == U'.' || soporte::es_espacio(c); }

// The last component of a path; empty when there is none or when it is not valid UTF-8.
std::string nombre_de_ruta(std::string_view ruta) {
  // Only '/' splits here; a backslash stays in the name until `sanear_nombre` splits at it too.
  auto barra = ruta.rfind('/');
  std::string_view n = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
  // An empty answer becomes "descarga" both in `registrar` and in `sanear_nombre`.
  if (!soporte::utf8_valido(n)) return {};
  return std::string(n);
}

// Stem and extension (with its dot) at the last "." that is not the first character.
std::pair<std::string, std::string> partir(const std::string& nombre) {
  // For example "a.tar.gz" gives {"a.tar", ".gz"} and ".bashrc" gives {".bashrc", ""}, so
  // numbering goes before the last extension only.
  auto punto = nombre.rfind('.');
  if (punto == std::string::npos || punto == 0) return {nombre, ""};
  return {nombre.substr(0, punto), nombre.substr(punto)};
}

// True when something (a file, a folder, a link, dangling or not) is at the path.
bool ocupada(const std::string& ruta) {
  struct stat st;
  return lstat(ruta.c_str(), &st) == 0;
}

// Unlike `ocupada`, follows links: a link to a removed file counts as missing, which hides its
// record.
bool existe_archivo(const std::string& ruta) {
  struct stat st;
  return stat(ruta.c_str(), &st) == 0;
}

// Clears the path so that records sent to the page carry only id and name.
Documento sin_ruta(Documento d) {
  d.ruta.clear();
  return d;
}

void avisar(shell::App& app, const Aviso& aviso) { eventos::descarga_terminada(app, a_json(aviso)); }

// The Downloads folder, created when missing; nothing when it is unknown or cannot be made.
std::optional<std::string> carpeta_de_descargas(shell::App& app) {
  const std::string& carpeta = app.carpetas().descargas;
  if (carpeta.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(carpeta, ec);
  // `is_directory` confirms the path really is a folder after the creation attempt, whose error
  // alone is not relied on.
  if (ec || !std::filesystem::is_directory(carpeta, ec)) return std::nullopt;
  return carpeta;
}

Resultado<Json> revelar(shell::App& app, const std::string& ruta) {
  if (auto r = app.mostrar_en_carpeta(ruta); !r) return fallo(AppError::de_shell(r.error()));
  return Json(nullptr);
}

// One error both for an id never recorded and for one whose file has gone.
AppError no_disponible() { return AppError::interno("el documento ya no está disponible"); }

}  // namespace

Json a_json(const Documento& d) {
  Json j = Json::object();
  j["id"] = d.id;
  j["nombre"] = d.nombre;
  return j;
}

Json a_json(const Aviso& a) {
  Json j = Json::object();
  j["nombre"] = a.nombre;
  j["ok"] = a.ok;
  j["bloqueada"] = a.bloqueada;
  return j;
}

// ---- Descargas

void Descargas::anotar_pendiente(uint64_t descarga, const std::string& ruta) {
  std::lock_guard lock(pendientes_mutex_);
  // A second note for the same id replaces the first path.
  pendientes_[descarga] = ruta;
}

std::optional<std::string> Descargas::quitar_pendiente(uint64_t descarga) {
  std::lock_guard lock(pendientes_mutex_);
  auto i = pendientes_.find(descarga);
  // Nothing when the id was never noted or was already taken back.
  if (i == pendientes_.end()) return std::nullopt;
  std::string r = std::move(i->second);
  pendientes_.erase(i);
  return r;
}

std::set<std::string> Descargas::rutas_pendientes() const {
  std::lock_guard lock(pendientes_mutex_);
  std::set<std::string> r;
  // A set, so two downloads noted on one path count once; `ruta_libre` needs it because a pending
  // file may not exist on disk yet.
  for (const auto& [descarga, ruta] : pendientes_) r.insert(ruta);
  return r;
}

void Descargas::fijar_ultima(const std::string& ruta) {
  std::lock_guard lock(ultima_mutex_);
  ultima_ = ruta;
}

std::optional<std::string> Descargas::ultima() const {
  std::lock_guard lock(ultima_mutex_);
  return ultima_;
}

Documento Descargas::registrar(const std::string& ruta) {
  std::string nombre = nombre_de_ruta(ruta);
  if (nombre.empty()) nombre = kSinNombre;
  std::lock_guard lock(recientes_mutex_);
  // Ids start at 0 and are taken under the lock, so the front record always has the highest id.
  Documento d{.id = siguiente_.fetch_add(1), .nombre = std::move(nombre), .ruta = ruta};
  // Example: records [a, b, c] and b registered again give [b', a, c]; the old id of b is dropped,
  // so `documento` no longer finds it. The thirteenth record falls off the end.
  std::erase_if(recientes_, [&](const Documento& r) { return r.ruta == ruta; });
  recientes_.insert(recientes_.begin(), d);
  if (recientes_.size() > kMaximoRecientes) recientes_.resize(kMaximoRecientes);
  return d;
}

std::optional<Documento> Descargas::documento(uint64_t id) const {
  std::lock_guard lock(recientes_mutex_);
  for (const auto& d : recientes_)
    if (d.id == id && existe_archivo(d.ruta)) return d;
  return std::nullopt;
}

std::vector<Documento> Descargas::recientes() const {
  std::lock_guard lock(recientes_mutex_);
  std::vector<Documento> r;
  for (const auto& d : recientes_)
    if (existe_archivo(d.ruta)) r.push_back(d);
  return r;
}

std::vector<Documento> Descargas::guardados() const {
  std::lock_guard lock(recientes_mutex_);
  return recientes_;
}

namespace descargas {

std::string sanear_nombre(std::string_view propuesto) {
  // Both separators, since a proposed name may carry either kind of path.
  auto separador = propuesto.find_last_of("/\\");
  if (separador != std::string_view::npos) propuesto.remove_prefix(separador + 1);

  std::u32string n;
  for (char32_t c : soporte::decodificar(propuesto))
    if (!se_quita(c)) n.push_back(c);

  // Trimmed on code points, so multibyte characters are never cut.
  std::size_t inicio = 0, fin = n.size();
  while (inicio < fin && recortable(n[inicio])) ++inicio;
  while (fin > inicio && recortable(n[fin - 1])) --fin;
  n = n.substr(inicio, fin - inicio);
  if (n.empty()) return std::string(kSinNombre);

  std::u32string raiz = n, extension;
  // After trimming the name cannot start with a dot, so a dot found here always leaves a non-empty
  // stem.
  if (auto punto = n.rfind(U'.'); punto != std::u32string::npos) {
    raiz = n.substr(0, punto);
    extension = n.substr(punto);
  }
  // The 16 includes the dot: at most 15 characters follow it.
  extension = extension.substr(0, kMaximoExtension);
  // The cut may leave white space at the new end, which the trimming above had taken off; when it leaves
  // nothing but the dot, the stem alone is the name, cleaned as one.
  while (!extension.empty() && recortable(extension.back())) extension.pop_back();
  // The stem is shorter than the name, so the recursion ends.
  if (extension.empty() && raiz.size() < n.size()) return sanear_nombre(soporte::codificar(raiz));
  // The extension is at most 16, so this subtraction cannot wrap; e.g. ".txt" leaves 116 for the
  // stem.
  raiz = raiz.substr(0, kMaximoNombre - extension.size());
  if (soporte::recortar(raiz).empty()) raiz = U"descarga";
  // Trailing white space goes before the reserved names are looked up, so that "CON .txt" is caught too.
  while (!raiz.empty() && soporte::es_espacio(raiz.back())) raiz.pop_back();
  const std::string base = minusculas(soporte::codificar(raiz));
  // Example: "dir\\CON .txt" loses "dir\\", splits into "CON " and ".txt", drops the trailing
  // space, matches "con" and becomes "_CON.txt".
  if (std::find(kReservados.begin(), kReservados.end(), base) != kReservados.end()) raiz.insert(raiz.begin(), U'_');
  return soporte::codificar(raiz + extension);
}

// Only the last extension counts: "x.pdf.exe" is blocked, "x.exe.pdf" is not, and a name whose
// only dot is its first character is not blocked.
bool extension_bloqueada(std::string_view nombre) {
  auto punto = nombre.rfind('.');
  if (punto == std::string_view::npos || punto == 0) return false;
  const std::string ext = minusculas(nombre.substr(punto + 1));
  return std::find(kBloqueadas.begin(), kBloqueadas.end(), ext) != kBloqueadas.end();
}

// Any scheme other than https and blob is refused, including http and data.
bool origen_aceptable(const std::string& url, const std::set<std::string>& internos) {
  auto propia = [&](std::string_view texto) {
    auto u = base::url::analizar(texto);
    return u && u->esquema == "https" && navegacion::clasificar(texto, internos) == navegacion::Clase::Propia;
  };
  auto u = base::url::analizar(url);
  if (!u) return false;
  if (u->esquema == "https") return propia(url);
  // The path of a blob URL is the URL of the page that made it, which must pass the same https and
  // own-page test.
  if (u->esquema == "blob") return propia(u->ruta);
  return false;
}

// Example: with "informe.pdf" taken, the answers tried are "informe (1).pdf" up to "informe
// (999).pdf".
std::string ruta_libre(const std::string& carpeta, const std::string& nombre, const std::set<std::string>& ocupadas) {
  const std::string base = carpeta.ends_with('/') ? carpeta : carpeta + "/";
  // Taken means noted as pending or present on disk, so two unfinished downloads never get the
  // same path.
  auto libre = [&](const std::string& r) { return !ocupadas.contains(r) && !ocupada(r); };
  if (std::string r = base + nombre; libre(r)) return r;
  const auto [raiz, extension] = partir(nombre);
  for (int n = 1; n <= kMaximoNumero; ++n)
    if (std::string r = base + raiz + " (" + std::to_string(n) + ")" + extension; libre(r)) return r;
  // Not looked up: the shell never lets a download replace what is already there.
  return base + raiz + " (" + std::to_string(getpid()) + ")" + extension;
}

std::vector<Fila> filas() {
  std::vector<Fila> f;
  f.push_back(sincrono("documentos_recientes", [](Llamador& quien) -> Resultado<Json> {
    Json lista = Json::array();
    // Only files that still exist, newest first, each without its path.
    for (const auto& d : quien.app.estado<Descargas>().recientes()) lista.push_back(a_json(sin_ruta(d)));
    return lista;
  }));
  f.push_back(sincrono(
      "mostrar_documento",
      [](Llamador& quien, uint64_t id) -> Resultado<Json> {
        auto d = quien.app.estado<Descargas>().documento(id);
        if (!d) return fallo(no_disponible());
        return revelar(quien.app, d->ruta);
      },
      Arg<uint64_t>{"id"}));
  f.push_back(sincrono(
      "abrir_documento",
      [](Llamador& quien, uint64_t id) -> Resultado<Json> {
        auto d = quien.app.estado<Descargas>().documento(id);
        if (!d) return fallo(no_disponible());
        struct stat st;
        // Checked again right before opening, so a file removed since the lookup fails with the
        // system's error text.
        if (stat(d->ruta.c_str(), &st) != 0) return fallo(AppError::interno(soporte::texto_de_error(errno)));
        if (auto r = quien.app.abrir_ruta(d->ruta); !r) return fallo(AppError::de_shell(r.error()));
        return Json(nullptr);
      },
      Arg<uint64_t>{"id"}));
  f.push_back(sincrono("mostrar_descarga", [](Llamador& quien) -> Resultado<Json> {
    auto ultima = quien.app.estado<Descargas>().ultima();
    // Null, not an error, when no download has succeeded yet.
    if (!ultima) return Json(nullptr);
    return revelar(quien.app, *ultima);
  }));
  return f;
}

}  // namespace descargas

// ---- the handler of product views

namespace vista {

bool atender_descarga(shell::App& app, const std::string& etiqueta, shell::PeticionDescarga& peticion) {
  // The name comes from the destination the shell proposed, cleaned before any check so the notice
  // shows the same name.
  const std::string nombre = descargas::sanear_nombre(nombre_de_ruta(peticion.destino));
  // `etiqueta("")` is the bare label prefix.
  const bool de_producto = etiqueta.starts_with(productos::etiqueta(""));
  // The folder is only looked up, and created, for product views.
  const auto carpeta = de_producto ? carpeta_de_descargas(app) : std::nullopt;
  const bool aceptable = carpeta && descargas::origen_aceptable(peticion.url, app.estado<Productos>().internos()) &&
                         !descargas::extension_bloqueada(nombre);
  if (!aceptable) {
    // Every refusal, including a missing folder, is reported as blocked.
    avisar(app, Aviso{.nombre = nombre, .ok = false, .bloqueada = true});
    return false;
  }
  auto& estado = app.estado<Descargas>();
  std::string ruta = descargas::ruta_libre(*carpeta, nombre, estado.rutas_pendientes());
  // Noted before the shell starts writing, so the next request avoids this path even while no file
  // exists there yet.
  estado.anotar_pendiente(peticion.id, ruta);
  peticion.destino = std::move(ruta);
  return true;
}

bool atender_descarga(shell::App& app, const std::string&, const shell::FinDescarga& fin) {
  auto& estado = app.estado<Descargas>();
  // Always taken back, failed or not, so the path stops counting as pending.
  std::optional<std::string> ruta = estado.quitar_pendiente(fin.id);
  // The path the shell reports wins over the one noted at the request.
  if (fin.ruta) ruta = fin.ruta;
  if (fin.ok && ruta) {
    estado.fijar_ultima(*ruta);
    estado.registrar(*ruta);
  }
  // Sent for failures too; the name is empty when neither path is known.
  avisar(app, Aviso{.nombre = ruta ? nombre_de_ruta(*ruta) : std::string(), .ok = fin.ok, .bloqueada = false});
  return true;
}

void manejar_descargas(shell::App& app, const std::string& etiqueta, shell::Manejadores& m) {
  // `app` is captured by reference and must outlive the handlers; the label is copied.
  m.descarga = [&app, etiqueta](shell::PeticionDescarga& p) { return atender_descarga(app, etiqueta, p); };
  m.fin_descarga = [&app, etiqueta](const shell::FinDescarga& f) { atender_descarga(app, etiqueta, f); };
}

}  // namespace vista

}  // namespace kestrova
