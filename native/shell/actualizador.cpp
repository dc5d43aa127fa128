// The shell's update service: feed, download, minisign verification, install and re-execution.
#include "shell/actualizador.hpp"
#include "shell/confianza.hpp"

#include <curl/curl.h>
#include <elf.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/post.hpp>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>

namespace shell::actualizador {
namespace {

// Wraps a message in the Error that every Res in this file carries.
Error fallo(std::string texto) { return Error{std::move(texto)}; }

// "EACCES: Permission denied" for the current errno.
std::string error_del_sistema(int e) {
  // strerrorname_np returns null for an unknown errno, which falls back to "E?".
  const char* nombre = strerrorname_np(e);
  return std::string(nombre ? nombre : "E?") + ": " + std::strerror(e);
}

// Trims only space, tab, CR and LF. Any other whitespace stays in place.
std::string recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

// Decodes padded standard Base64 after trimming, skipping CR and LF inside the text. With no end
// pointer, any character that cannot be parsed makes the call fail. The output buffer has the
// input's length, which is always enough because decoding shrinks the data.
std::optional<std::string> base64(std::string_view texto) {
  std::string t = recortar(texto);
  std::string r(t.size(), '\0');
  std::size_t n = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(r.data()), r.size(), t.data(), t.size(), "\r\n", &n, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  r.resize(n);
  return r;
}

// The lines of a minisign file given as its text or as Base64 of its text.
std::vector<std::string> lineas_minisign(std::string_view dado) {
  std::string texto = recortar(dado);
  // Text that does not start with the comment header is read as Base64 of the whole file. A failed
  // decode leaves empty text, so no lines come out, and callers reject that by counting lines.
  if (!texto.starts_with("untrusted comment:")) {
    auto d = base64(texto);
    texto = d ? *d : std::string();
  }
  std::vector<std::string> r;
  std::istringstream in(texto);
  for (std::string l; std::getline(in, l);) {
    // getline splits on LF. Dropping a trailing CR makes CRLF files read the same as LF files.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    r.push_back(l);
  }
  return r;
}

bool iniciar_sodium() {
  // The function-local static runs sodium_init once, thread-safely, and every later call returns
  // the cached result.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

// ---- versions

std::optional<std::vector<unsigned long>> leer_version(std::string_view v) {
  // Accepts MAJOR.MINOR.PATCH with an optional leading 'v' after trimming. For example, "v1.10.0"
  // gives {1, 10, 0}. from_chars rejects signs and out-of-range numbers, so "1.-2.3" and
  // overflowing parts fail.
  std::string t = recortar(v);
  std::string_view s = t;
  if (s.starts_with('v')) s.remove_prefix(1);
  std::vector<unsigned long> r;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (!s.starts_with('.')) return std::nullopt;
      s.remove_prefix(1);
    }
    unsigned long n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || p == s.data()) return std::nullopt;
    s.remove_prefix(static_cast<std::size_t>(p - s.data()));
    r.push_back(n);
  }
  if (!s.empty() && s.front() != '-' && s.front() != '+') return std::nullopt;
  return r;
}

// Comparing the vectors compares component by component numerically, so {1, 10, 0} > {1, 9, 9}. If
// either side does not parse, the result is false, and so is a comparison of two equal versions.
bool mas_nueva(std::string_view a, std::string_view b) {
  auto x = leer_version(a), y = leer_version(b);
  return x && y && *x > *y;
}

// ---- feed

Res<std::optional<Hallazgo>> leer_feed(std::string_view cuerpo, std::string_view actual) {
  // Parsing without exceptions turns malformed text into a discarded value instead of a throw.
  Json j = Json::parse(cuerpo, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(fallo("the update feed is not valid JSON"));
  if (!j.contains("version") || !j["version"].is_string())
    return std::unexpected(fallo("the update feed has no version"));
  std::string version = j["version"].get<std::string>();
  if (!leer_version(version)) return std::unexpected(fallo("the update feed's version is not a version: " + version));
  if (!leer_version(actual)) return std::unexpected(fallo("the running version is not a version"));
  // A feed that is not newer is a success holding an empty optional, which is distinct from an
  // error.
  if (!mas_nueva(version, actual)) return std::optional<Hallazgo>{};
  const Json* p = nullptr;
  // The expected shape is {"version", "pub_date", "notes", "platforms": {kPlataforma: {"url",
  // "signature"}}}.
  if (j.contains("platforms") && j["platforms"].is_object() && j["platforms"].contains(kPlataforma))
    p = &j["platforms"][std::string(kPlataforma)];
  if (!p || !p->is_object())
    return std::unexpected(fallo("the update feed has no package for the platform " + std::string(kPlataforma)));
  // A field that is missing or not a string reads as empty. Date and notes may be empty, but url
  // and signature may not.
  auto texto = [&](const Json& o, const char* k) {
    return o.contains(k) && o[k].is_string() ? o[k].get<std::string>() : std::string();
  };
  Hallazgo h;
  h.version = version;
  h.fecha = texto(j, "pub_date");
  h.notas = texto(j, "notes");
  h.url = texto(*p, "url");
  h.firma = texto(*p, "signature");
  if (h.url.empty() || h.firma.empty())
    return std::unexpected(
        fallo("the update feed's package for " + std::string(kPlataforma) + " lacks its url or signature"));
  // The whole feed object is kept so the page receives it unchanged as "bruto".
  h.bruto = std::move(j);
  return std::optional<Hallazgo>(std::move(h));
}

// ---- signatures

Res<> verificar(std::string_view datos, std::string_view firma, std::string_view clave) {
  // The checks run in order: key format, signature format, algorithm, key id, the package
  // signature and finally the trusted comment. Each failure has its own message.
  if (!iniciar_sodium()) return std::unexpected(fallo("signature check unavailable: libsodium did not start"));
  auto lc = lineas_minisign(clave);
  // The key's second line must decode to 42 bytes: the algorithm "Ed", an 8-byte key id and a
  // 32-byte Ed25519 public key.
  if (lc.size() < 2) return std::unexpected(fallo("the update public key is not a minisign public key"));
  auto pk = base64(lc[1]);
  if (!pk || pk->size() != 42 || pk->compare(0, 2, "Ed") != 0)
    return std::unexpected(fallo("the update public key is not a minisign public key"));
  auto lf = lineas_minisign(firma);
  if (lf.size() < 4 || !lf[2].starts_with("trusted comment: "))
    return std::unexpected(fallo("the package signature is not a minisign signature"));
  auto sig = base64(lf[1]);
  auto global = base64(lf[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(fallo("the package signature is not a minisign signature"));
  const std::string algoritmo = sig->substr(0, 2);
  // "Ed" signs the package bytes directly, while "ED" signs their BLAKE2b hash
  // (crypto_generichash, 64 bytes here).
  if (algoritmo != "Ed" && algoritmo != "ED")
    return std::unexpected(fallo("the package signature uses an unknown algorithm"));
  // Bytes 2 to 9 of the signature must equal the key id in the public key.
  if (sig->compare(2, 8, *pk, 2, 8) != 0)
    return std::unexpected(fallo("the package signature was made with another key (key id mismatch)"));
  const auto* clave_pub = reinterpret_cast<const unsigned char*>(pk->data() + 10);
  const auto* s = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  int r;
  if (algoritmo == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(datos.data()), datos.size(),
                       nullptr, 0);
    r = crypto_sign_verify_detached(s, hash.data(), hash.size(), clave_pub);
  } else {
    r = crypto_sign_verify_detached(s, reinterpret_cast<const unsigned char*>(datos.data()), datos.size(), clave_pub);
  }
  if (r != 0) return std::unexpected(fallo("the package signature does not verify"));
  // The global signature covers the 64 raw signature bytes followed by the trusted comment with
  // its 17-byte "trusted comment: " prefix removed.
  std::string cubierto = sig->substr(10, crypto_sign_BYTES) + lf[2].substr(17);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(cubierto.data()), cubierto.size(),
                                  clave_pub) != 0)
    return std::unexpected(fallo("the package signature's trusted comment does not verify"));
  return {};
}

// ---- HTTPS

namespace {
// The receive state is shared between obtener and the write callback for one transfer.
struct Recepcion {
  std::string cuerpo;
  std::size_t maximo = 0;
  bool excedido = false;
};

// Returning 0 instead of the size offered makes curl abort the transfer. The excedido flag lets
// the caller report the size limit rather than a write error. For example, with maximo 100, 90
// bytes held and a 20-byte chunk, the chunk is refused.
std::size_t recibir(char* p, std::size_t t, std::size_t n, void* u) {
  auto* r = static_cast<Recepcion*>(u);
  if (r->cuerpo.size() + t * n > r->maximo) {
    r->excedido = true;
    return 0;
  }
  r->cuerpo.append(p, t * n);
  return t * n;
}
}  // namespace

Res<std::string> obtener(const std::string& url, std::size_t maximo, std::chrono::seconds limite) {
  if (!url.starts_with("https://")) return std::unexpected(fallo("update request refused: not an https URL: " + url));
  // curl_global_init runs once per process. If it failed, every call reports that cached failure.
  static const CURLcode inicio = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (inicio != CURLE_OK) return std::unexpected(fallo(std::string("update request: ") + curl_easy_strerror(inicio)));
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> e(curl_easy_init(), &curl_easy_cleanup);
  if (!e) return std::unexpected(fallo("update request: the HTTP client did not start"));
  Recepcion rec;
  rec.maximo = maximo;
  char detalle[CURL_ERROR_SIZE] = {};
  CURL* c = e.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Both the first request and every redirect are limited to https, so a redirect to http fails
  // the transfer.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  static std::string error_de_raices;
  // leer_raices runs once. If it gives nothing, each call fails with the text it left in
  // error_de_raices.
  static const std::optional<Raices> raices = leer_raices(&error_de_raices);
  if (!raices) return std::unexpected(fallo("update request: " + error_de_raices));
  aplicar_raices(c, *raices);
  // Keeps curl from using signals, which matters because these calls run on pool threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(limite.count()));
  // Lets curl refuse early when the server declares a length over the cap. The callback still
  // catches bodies that declare no length.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maximo));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &recibir);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &rec);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detalle);
  CURLcode r = curl_easy_perform(c);
  if (rec.excedido || r == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(fallo("update request: the answer is larger than " + std::to_string(maximo) + " bytes"));
  if (r != CURLE_OK)
    return std::unexpected(
        fallo(std::string("update request failed: ") + (*detalle ? detalle : curl_easy_strerror(r))));
  // curl reports success for HTTP error statuses by default, so anything outside 2xx is rejected
  // here.
  long estado = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
  if (estado < 200 || estado > 299)
    return std::unexpected(fallo("update request failed: status " + std::to_string(estado) + " from " + url));
  return std::move(rec.cuerpo);
}

// ---- steps

Res<std::optional<Hallazgo>> buscar(const Ajustes& a) {
  // The feed is compared against the running version a.version.
  auto cuerpo = obtener(a.url, a.maximo_feed, a.limite);
  if (!cuerpo) return std::unexpected(cuerpo.error());
  return leer_feed(*cuerpo, a.version);
}

Res<std::string> descargar(const Ajustes& a, const Hallazgo& h) {
  auto paquete = obtener(h.url, a.maximo_paquete, a.limite);
  if (!paquete) return paquete;
  // The package is returned only after its signature verifies with a.clave.
  if (auto v = verificar(*paquete, h.firma, a.clave); !v) return std::unexpected(v.error());
  return paquete;
}

std::string programa_en_curso() {
  char b[4096];
  // readlink does not NUL-terminate, so only n bytes are used. On failure the result is empty and
  // the caller reports errno.
  ssize_t n = readlink("/proc/self/exe", b, sizeof b - 1);
  if (n <= 0) return {};
  std::string exe(b, static_cast<std::size_t>(n));
  // The program file may have been replaced since it started.
  if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
  return exe;
}

Res<> instalar(const Ajustes& a, std::string_view paquete, std::string_view firma) {
  // Verification runs again here, so install never writes bytes that fail the signature, whatever
  // the caller passes in.
  if (auto v = verificar(paquete, firma, a.clave); !v) return v;
  // An ELF executable (or position-independent executable) for x86-64, little-endian, 64-bit.
  Elf64_Ehdr cab{};
  if (paquete.size() < sizeof cab) return std::unexpected(fallo("the package is not an executable for this platform"));
  std::memcpy(&cab, paquete.data(), sizeof cab);
  // The header must have the ELF magic, 64-bit class, little-endian data, the x86-64 machine type
  // and be of type EXEC or DYN.
  if (std::memcmp(cab.e_ident, ELFMAG, SELFMAG) != 0 || cab.e_ident[EI_CLASS] != ELFCLASS64 ||
      cab.e_ident[EI_DATA] != ELFDATA2LSB || cab.e_machine != EM_X86_64 ||
      (cab.e_type != ET_EXEC && cab.e_type != ET_DYN))
    return std::unexpected(fallo("the package is not an executable for this platform"));
  const std::string destino = a.destino.empty() ? programa_en_curso() : a.destino;
  if (destino.empty()) return std::unexpected(fallo("the program's file is unknown: " + error_del_sistema(errno)));
  const auto barra = destino.rfind('/');
  // The folder of destino: "/usr/bin/x" gives "/usr/bin", "/x" gives "/" and "x" gives ".".
  const std::string carpeta = barra == std::string::npos ? "." : destino.substr(0, barra == 0 ? 1 : barra);
  // The temporary file sits beside destino so that the rename stays on one filesystem and replaces
  // the file atomically.
  std::string temporal = destino + ".nueva-XXXXXX";
  int fd = mkstemp(temporal.data());
  if (fd < 0) return std::unexpected(fallo("cannot write beside " + destino + ": " + error_del_sistema(errno)));
  // Saves errno before close and unlink can change it, then removes the partial file.
  auto abandonar = [&](const std::string& que) {
    const int e = errno;
    close(fd);
    unlink(temporal.c_str());
    return std::unexpected(fallo(que + ": " + error_del_sistema(e)));
  };
  std::size_t hecho = 0;
  // Loops over partial writes and retries after EINTR.
  while (hecho < paquete.size()) {
    ssize_t n = write(fd, paquete.data() + hecho, paquete.size() - hecho);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandonar("cannot write " + temporal);
    }
    hecho += static_cast<std::size_t>(n);
  }
  // The mode is set before the rename, so the new file is executable the moment it appears under
  // destino.
  if (fchmod(fd, 0755) != 0) return abandonar("cannot make " + temporal + " executable");
  // The data is flushed to disk before the rename, so a crash cannot leave an incomplete file
  // under the final name.
  if (fsync(fd) != 0) return abandonar("cannot flush " + temporal);
  if (close(fd) != 0) {
    const int e = errno;
    unlink(temporal.c_str());
    return std::unexpected(fallo("cannot flush " + temporal + ": " + error_del_sistema(e)));
  }
  if (rename(temporal.c_str(), destino.c_str()) != 0) {
    const int e = errno;
    unlink(temporal.c_str());
    return std::unexpected(fallo("cannot replace " + destino + ": " + error_del_sistema(e)));
  }
  // Syncing the folder makes the rename itself durable. A failure here is ignored because the file
  // is already in place.
  if (int d = open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    fsync(d);
    close(d);
  }
  return {};
}

// execv replaces the process and returns only on failure. With no arguments, argv[0] is set to
// ruta.
Res<> reejecutar(const std::string& ruta, const std::vector<std::string>& args) {
  if (ruta.empty()) return std::unexpected(fallo("cannot restart: the program's file is unknown"));
  std::vector<std::string> copia = args;
  if (copia.empty()) copia.push_back(ruta);
  std::vector<char*> argv;
  for (auto& x : copia) argv.push_back(x.data());
  argv.push_back(nullptr);
  // stdio buffers are flushed because exec discards anything still buffered.
  std::fflush(nullptr);
  execv(ruta.c_str(), argv.data());
  return std::unexpected(fallo("cannot restart " + ruta + ": " + error_del_sistema(errno)));
}

// ---- bridge

namespace {

// The latest check's handle; a new check replaces (and releases) the previous one.
struct Pendiente {
  // The mutex guards all three fields. id grows only when a check finds an update, and paquete
  // belongs to the current hallazgo.
  std::mutex m;
  long id = 0;
  std::optional<Hallazgo> hallazgo;
  std::optional<std::string> paquete;  // downloaded and verified
};

Pendiente& pendiente() {
  static Pendiente p;
  return p;
}

// Only these four fields come from the app. The rest keep the values a default-constructed Ajustes
// has.
Ajustes ajustes_de(const App& app) {
  Ajustes a;
  a.url = app.contexto().actualizador_url;
  a.clave = app.contexto().clave_publica;
  a.destino = app.contexto().actualizador_destino;
  a.version = app.paquete().version;
  return a;
}

// A missing or non-integer id gives -1. Since p.id starts at 0 and only grows, -1 never matches.
long id_de(const Json& args) {
  if (args.is_object() && args.contains("id") && args["id"].is_number_integer()) return args["id"].get<long>();
  return -1;
}

}  // namespace

// Returns false for names this handler does not own. For its own names it posts the work and
// returns true, and the answer arrives later through the respondedor.
bool atender(App& app, Llamada& ll) {
  const std::string& n = ll.nombre;
  if (n != "plugin:actualizador|buscar" && n != "plugin:actualizador|descargar" && n != "plugin:actualizador|instalar")
    return false;
  Ajustes a = ajustes_de(app);
  Respondedor r = ll.respondedor;
  const long id = id_de(ll.args);
  if (n == "plugin:actualizador|buscar") {
    // Network and disk work runs on the blocking pool. The settings and the respondedor are
    // captured by value.
    asio::post(app.pool_bloqueante(), [a = std::move(a), r] {
      auto h = buscar(a);
      if (!h) return r.fallo(h.error().texto);
      auto& p = pendiente();
      std::lock_guard lock(p.m);
      // A successful check drops the previous download and finding, while a failed check leaves
      // them untouched. Finding nothing keeps the same id with no hallazgo, so the old id then
      // fails. For example, a check returns id 3, a later check finds nothing, and downloading
      // with 3 answers "no pending update".
      p.paquete.reset();
      p.hallazgo = std::move(*h);
      if (!p.hallazgo) return r.ok(nullptr);
      ++p.id;
      r.ok(Json{{"id", p.id},
                {"version", p.hallazgo->version},
                {"fecha", p.hallazgo->fecha},
                {"notas", p.hallazgo->notas},
                {"bruto", p.hallazgo->bruto}});
    });
  } else if (n == "plugin:actualizador|descargar") {
    asio::post(app.pool_bloqueante(), [a = std::move(a), r, id] {
      auto& p = pendiente();
      std::optional<Hallazgo> h;
      {
        std::lock_guard lock(p.m);
        if (id != p.id || !p.hallazgo) return r.fallo("no pending update with this id");
        // The finding is copied under the lock and downloaded without it, so other calls are not
        // blocked during the transfer.
        h = p.hallazgo;
      }
      auto paquete = descargar(a, *h);
      if (!paquete) return r.fallo(paquete.error().texto);
      std::lock_guard lock(p.m);
      // The id is checked again because a newer check may have replaced the update during the
      // download.
      if (id != p.id) return r.fallo("the update was replaced by a newer check");
      p.paquete = std::move(*paquete);
      r.ok(nullptr);
    });
  } else {
    asio::post(app.pool_bloqueante(), [a = std::move(a), r, id] {
      auto& p = pendiente();
      // The lock is held through the whole install, so a check arriving meanwhile waits until the
      // install ends.
      std::lock_guard lock(p.m);
      if (id != p.id || !p.hallazgo) return r.fallo("no pending update with this id");
      if (!p.paquete) return r.fallo("the update has not been downloaded");
      // Installing re-verifies the stored package against the stored signature.
      auto i = instalar(a, *p.paquete, p.hallazgo->firma);
      if (!i) return r.fallo(i.error().texto);
      r.ok(nullptr);
    });
  }
  return true;
}

}  // namespace shell::actualizador
