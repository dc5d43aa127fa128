/*
 * Runs a loopback HTTPS server for tests, whose answers are scripted per method and route, and
 * keeps a record of every request it receives. When the program starts, it makes one certificate
 * authority for the process and points SSL_CERT_FILE at it, so clients in the same process trust
 * panels that use that authority. Interior owns the TLS context, the listening socket, an accept
 * thread and one thread per connection. Each connection thread parses requests with leer, records
 * them, finds a handler with buscar and writes the scripted reply with contestar. One mutex guards
 * the routes, the recorded requests and the connection list, which tests read through the public
 * methods; the condition variable wakes waiters when a request arrives or the panel stops.
 */
#include "panel_de_prueba.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <set>
#include <stdexcept>
#include <thread>

namespace prueba {

namespace {

// Compares without regard to case, for header names; the cast to unsigned char keeps tolower
// defined for bytes above 127.
bool iguales_sin_caso(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Strips only spaces and tabs from both ends of a header value, so "  a b\t" becomes "a b".
std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

[[noreturn]] void fallo_openssl(const char* que) {
  char b[256];
  ERR_error_string_n(ERR_get_error(), b, sizeof b);
  throw std::runtime_error(std::string(que) + ": " + b);
}

// ---- certificates

using ClavePtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Passes the issuer certificate as context so that values like "hash" and "keyid" can resolve. The
// extension is appended at the end, and the local copy is freed because X509_add_ext stores its
// own copy.
void extension(X509* cert, X509* emisor, int nid, const char* valor) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, emisor, cert, nullptr, nullptr, 0);
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
  if (!e) fallo_openssl("X509V3_EXT_conf_nid");
  X509_add_ext(cert, e, -1);
  X509_EXTENSION_free(e);
}

// With no emisor the certificate is self-signed. Version value 2 means X.509 v3. The 16 random
// serial bytes have their top bit cleared so the serial encodes as a positive INTEGER. notBefore
// is set one hour back to tolerate clocks slightly behind; for example, dias=30 gives notAfter
// 2,592,000 seconds ahead.
X509Ptr certificado(EVP_PKEY* clave, const char* nombre, X509* emisor, EVP_PKEY* clave_emisor, int dias, bool ca) {
  X509Ptr c(X509_new(), X509_free);
  X509_set_version(c.get(), 2);
  unsigned char serie[16];
  RAND_bytes(serie, sizeof serie);
  serie[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serie, sizeof serie, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), static_cast<long>(dias) * 86400);
  X509_set_pubkey(c.get(), clave);
  X509_NAME* n = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(n, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kestrova pruebas"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(nombre), -1, -1, 0);
  X509* firmante = emisor ? emisor : c.get();
  X509_set_issuer_name(c.get(), X509_get_subject_name(firmante));
  extension(c.get(), firmante, NID_subject_key_identifier, "hash");
  if (ca) {
    extension(c.get(), firmante, NID_basic_constraints, "critical,CA:TRUE");
    extension(c.get(), firmante, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // "keyid" copies the issuer's subject key identifier, which exists because the authority is
    // built first with NID_subject_key_identifier.
    extension(c.get(), firmante, NID_authority_key_identifier, "keyid");
    extension(c.get(), firmante, NID_basic_constraints, "critical,CA:FALSE");
    extension(c.get(), firmante, NID_key_usage, "critical,digitalSignature");
    extension(c.get(), firmante, NID_ext_key_usage, "serverAuth");
    extension(c.get(), firmante, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signs with the issuer key when one is given, otherwise with the certificate's own key.
  if (!X509_sign(c.get(), clave_emisor ? clave_emisor : clave, EVP_sha256())) fallo_openssl("X509_sign");
  return c;
}

// datos points into the BIO's memory, so the string copies it before the BIO is freed.
std::string pem_de(X509* c) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, c);
  char* datos = nullptr;
  long n = BIO_get_mem_data(b, &datos);
  std::string r(datos, static_cast<std::size_t>(n));
  BIO_free(b);
  return r;
}

// Writes the private key as unencrypted PEM, since no cipher is given.
std::string pem_de(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* datos = nullptr;
  long n = BIO_get_mem_data(b, &datos);
  std::string r(datos, static_cast<std::size_t>(n));
  BIO_free(b);
  return r;
}

// The process's authority, made before main: SSL_CERT_FILE is set while the process has one thread.
struct Confianza {
  Certificados certificados;
  std::string carpeta;
  std::string archivo;
  // Runs during static initialization, so a failure to make the directory aborts instead of
  // throwing. The ofstream temporary is flushed and closed at the end of its statement, before
  // setenv publishes the path.
  Confianza() {
    certificados = hacer_certificados();
    char plantilla[] = "/tmp/kestrova-panel-XXXXXX";
    if (!mkdtemp(plantilla)) std::abort();
    carpeta = plantilla;
    archivo = carpeta + "/ca.pem";
    std::ofstream(archivo) << certificados.ca;
    setenv("SSL_CERT_FILE", archivo.c_str(), 1);
  }
  // The error_code overload keeps cleanup from throwing during static destruction.
  ~Confianza() {
    std::error_code ec;
    std::filesystem::remove_all(carpeta, ec);
  }
};

Confianza& confianza() {
  static Confianza c;
  return c;
}
// The comma expression calls confianza() for its side effect during dynamic initialization; later
// callers get the same object.
[[maybe_unused]] const bool kConfianzaAlArrancar = (confianza(), true);

// ---- HTTP pieces

const char* razon(int estado) {
  // Codes not listed get the placeholder phrase, so 418 produces "HTTP/1.1 418 Estado".
  switch (estado) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Estado";
  }
}

// Each call is capped at 1 MiB so the length fits the int argument. Any failed write returns
// false, which callers turn into a reset.
bool escribir(SSL* ssl, std::string_view datos) {
  while (!datos.empty()) {
    int n = SSL_write(ssl, datos.data(), static_cast<int>(std::min<std::size_t>(datos.size(), 1 << 20)));
    if (n <= 0) return false;
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Lowercase hex with no prefix, for chunk-size lines: 255 becomes "ff".
std::string hex(std::size_t n) {
  char b[32];
  std::snprintf(b, sizeof b, "%zx", n);
  return b;
}

// A header block over 1 MiB, or a body over 64 MiB, makes leer fail and the connection end.
constexpr std::size_t kMaxCabecera = 1 << 20;
constexpr std::size_t kMaxCuerpo = 64u << 20;

}  // namespace

// ---- public helpers

std::optional<std::string> PeticionRecibida::cabecera(std::string_view nombre) const {
  // Header lookup ignores case and returns the first match. campo and parametro below match
  // exactly and also return the first match.
  for (auto& [n, v] : cabeceras)
    if (iguales_sin_caso(n, nombre)) return v;
  return std::nullopt;
}
std::optional<std::string> PeticionRecibida::campo(std::string_view nombre) const {
  for (auto& [n, v] : formulario)
    if (n == nombre) return v;
  return std::nullopt;
}
std::optional<std::string> PeticionRecibida::parametro(std::string_view nombre) const {
  for (auto& [n, v] : parametros)
    if (n == nombre) return v;
  return std::nullopt;
}

// The body is compact JSON; ordered_json keeps keys in insertion order.
Guion Guion::json(const nlohmann::ordered_json& valor, int estado) {
  Guion g;
  g.estado = estado;
  g.cabeceras = {{"Content-Type", "application/json"}};
  g.cuerpo = valor.dump();
  return g;
}
Guion Guion::texto(std::string cuerpo, int estado, std::string tipo) {
  Guion g;
  g.estado = estado;
  g.cabeceras = {{"Content-Type", std::move(tipo)}};
  g.cuerpo = std::move(cuerpo);
  return g;
}
Guion Guion::vacio(int estado) {
  Guion g;
  g.estado = estado;
  return g;
}

const std::string& archivo_de_confianza() { return confianza().archivo; }

Certificados hacer_certificados(int dias) {
  ClavePtr clave_ca(EVP_EC_gen("P-256"), EVP_PKEY_free);
  ClavePtr clave(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!clave_ca || !clave) fallo_openssl("EVP_EC_gen");
  auto ca = certificado(clave_ca.get(), "Kestrova panel de prueba CA", nullptr, nullptr, dias, true);
  auto srv = certificado(clave.get(), "127.0.0.1", ca.get(), clave_ca.get(), dias, false);
  return Certificados{pem_de(ca.get()), pem_de(srv.get()), pem_de(clave.get())};
}

// ---- the server

struct PanelDePrueba::Interior {
  // Thread and fd for one connection. The thread closes fd, sets it to -1 and sets fin under m, so
  // the accept loop can join and erase it.
  struct Conexion {
    int fd = -1;
    std::thread hilo;
    std::atomic<bool> fin{false};
  };

  SSL_CTX* ctx = nullptr;
  int escucha = -1;
  // An eventfd written by the destructor to wake the accept thread's poll.
  int despertador = -1;
  uint16_t puerto = 0;
  std::thread aceptador;

  // m guards parando, conexiones, aceptadas, recibidas, guiones and defecto. cambio is signalled
  // when a request is recorded and when the panel stops.
  mutable std::mutex m;
  mutable std::condition_variable cambio;
  bool parando = false;
  // A list, because each connection thread holds a reference to its element while other elements
  // are added and erased.
  std::list<Conexion> conexiones;
  int aceptadas = 0;
  std::vector<PeticionRecibida> recibidas;
  std::map<std::pair<std::string, std::string>, Manejador> guiones;
  Manejador defecto = [](const PeticionRecibida&) { return Guion::vacio(404); };

  // Explicit certificates take priority. Otherwise confiable selects the process authority's pair,
  // and anything else gets a new authority that clients do not trust through SSL_CERT_FILE. Port 0
  // lets the kernel choose, and getsockname reads the choice back. The accept thread starts last,
  // after every field is set.
  explicit Interior(const Opciones& o) {
    std::signal(SIGPIPE, SIG_IGN);  // a peer that goes away must not end the process
    Certificados certs = o.certificados ? *o.certificados
                         : o.confiable  ? confianza().certificados
                                        : hacer_certificados();
    ctx = SSL_CTX_new(TLS_server_method());
    BIO* b = BIO_new_mem_buf(certs.servidor.data(), static_cast<int>(certs.servidor.size()));
    X509* cert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    b = BIO_new_mem_buf(certs.clave.data(), static_cast<int>(certs.clave.size()));
    EVP_PKEY* clave = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    if (!cert || !clave || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, clave) != 1)
      fallo_openssl("certificado del panel");
    X509_free(cert);
    EVP_PKEY_free(clave);

    escucha = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int uno = 1;
    setsockopt(escucha, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(o.puerto);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(escucha, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(escucha, 128) != 0)
      throw std::runtime_error(std::string("panel de prueba: ") + std::strerror(errno));
    socklen_t l = sizeof a;
    getsockname(escucha, reinterpret_cast<sockaddr*>(&a), &l);
    puerto = ntohs(a.sin_port);
    despertador = eventfd(0, EFD_CLOEXEC);
    aceptador = std::thread([this] { aceptar(); });
  }

  // Order matters. Sockets are shut down under m so blocked SSL_read calls return, waiters in
  // dormir are woken, and the eventfd wakes poll. The accept thread is joined first so the list
  // stops growing, then each connection thread is joined before the fds are closed.
  ~Interior() {
    {
      std::lock_guard lock(m);
      parando = true;
      for (auto& c : conexiones)
        if (c.fd >= 0) shutdown(c.fd, SHUT_RDWR);
    }
    cambio.notify_all();
    uint64_t v = 1;
    (void)!write(despertador, &v, sizeof v);
    aceptador.join();
    for (auto& c : conexiones)
      if (c.hilo.joinable()) c.hilo.join();
    close(escucha);
    close(despertador);
    SSL_CTX_free(ctx);
  }

  // Waits `d` unless the panel stops first (false).
  bool dormir(std::chrono::milliseconds d) {
    // A zero or negative wait returns at once with true.
    if (d.count() <= 0) return true;
    std::unique_lock lock(m);
    return !cambio.wait_for(lock, d, [this] { return parando; });
  }

  void aceptar() {
    for (;;) {
      pollfd p[2] = {{escucha, POLLIN, 0}, {despertador, POLLIN, 0}};
      // EINTR is retried; any other poll error ends the accept loop.
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Any event on the eventfd ends the loop, even if a connection is also waiting.
      if (p[1].revents) return;
      int fd = accept4(escucha, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int uno = 1;
      // Disables Nagle so small writes, such as chunk lines, leave without delay.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
      std::lock_guard lock(m);
      // Checked under m so no connection is added after the destructor has shut down the list.
      if (parando) {
        close(fd);
        return;
      }
      // Reaps finished connections; their threads have already left the locked section, so the
      // join returns promptly.
      for (auto i = conexiones.begin(); i != conexiones.end();) {
        if (i->fin) {
          i->hilo.join();
          i = conexiones.erase(i);
        } else {
          ++i;
        }
      }
      // A 1-based count of accepted connections, copied into each request's conexion; the third
      // connection gets 3.
      int serie = ++aceptadas;
      auto& c = conexiones.emplace_back();
      c.fd = fd;
      c.hilo = std::thread([this, &c, serie] {
        atender(c.fd, serie);
        std::lock_guard lock(m);
        close(c.fd);
        c.fd = -1;
        c.fin = true;
      });
    }
  }

  // Reads one request; false at the end of the connection or on a malformed request.
  bool leer(SSL* ssl, std::string& pendiente, PeticionRecibida& p) {
    char area[16384];
    std::size_t fin;
    // pendiente may already hold bytes left over from a previous pipelined request. The size limit
    // is checked before each read, so the head can exceed it by at most one 16384-byte read.
    while ((fin = pendiente.find("\r\n\r\n")) == std::string::npos) {
      if (pendiente.size() > kMaxCabecera) return false;
      int n = SSL_read(ssl, area, sizeof area);
      if (n <= 0) return false;
      pendiente.append(area, static_cast<std::size_t>(n));
    }
    std::string_view cabeza(pendiente.data(), fin);
    auto eol = cabeza.find("\r\n");
    std::string_view primera = cabeza.substr(0, eol);
    // Splits the request line at its first and last space: "GET /a HTTP/1.1" gives method GET and
    // target /a. A line with only one space is rejected.
    auto e1 = primera.find(' ');
    auto e2 = primera.rfind(' ');
    if (e1 == std::string_view::npos || e2 == e1) return false;
    p.metodo = std::string(primera.substr(0, e1));
    std::string_view destino = primera.substr(e1 + 1, e2 - e1 - 1);
    // Splits at the first '?': "/x?a=1" gives ruta "/x" and consulta "a=1".
    if (auto q = destino.find('?'); q != std::string_view::npos) {
      p.ruta = std::string(destino.substr(0, q));
      p.consulta = std::string(destino.substr(q + 1));
      p.parametros = base::url::pares(*p.consulta);
    } else {
      p.ruta = std::string(destino);
    }
    std::string_view resto = eol == std::string_view::npos ? std::string_view() : cabeza.substr(eol + 2);
    while (!resto.empty()) {
      auto e = resto.find("\r\n");
      std::string_view linea = resto.substr(0, e);
      resto = e == std::string_view::npos ? std::string_view() : resto.substr(e + 2);
      auto dp = linea.find(':');
      // A header line without a colon rejects the whole request. Order and duplicates are kept.
      if (dp == std::string_view::npos) return false;
      p.cabeceras.emplace_back(std::string(linea.substr(0, dp)), std::string(recortar(linea.substr(dp + 1))));
    }
    // Drops the head together with its 4-byte blank-line terminator.
    pendiente.erase(0, fin + 4);
    if (p.cabecera("transfer-encoding")) return false;  // request bodies come with a length here
    std::size_t largo = 0;
    // stoull parses a leading number, so "12abc" gives 12, and "-1" wraps to a huge value that the
    // body limit then rejects.
    if (auto cl = p.cabecera("content-length")) {
      try {
        largo = std::stoull(*cl);
      } catch (...) {
        return false;
      }
      if (largo > kMaxCuerpo) return false;
    }
    // Bytes past the body stay in pendiente for the next request.
    while (pendiente.size() < largo) {
      int n = SSL_read(ssl, area, sizeof area);
      if (n <= 0) return false;
      pendiente.append(area, static_cast<std::size_t>(n));
    }
    p.cuerpo = pendiente.substr(0, largo);
    pendiente.erase(0, largo);
    // Prefix match, so a content type such as "application/x-www-form-urlencoded; charset=utf-8"
    // is also parsed.
    if (auto t = p.cabecera("content-type"); t && t->starts_with("application/x-www-form-urlencoded"))
      p.formulario = base::url::pares(p.cuerpo);
    return true;
  }

  // Lookup order is the exact method and route, then the route registered with an empty method
  // (any method), then the default. The handler is copied so it runs without m held.
  Manejador buscar(const PeticionRecibida& p) {
    std::lock_guard lock(m);
    if (auto i = guiones.find({p.metodo, p.ruta}); i != guiones.end()) return i->second;
    if (auto i = guiones.find({"", p.ruta}); i != guiones.end()) return i->second;
    return defecto;
  }

  // Seguir keeps the connection for another request, Cerrar ends it with a TLS close, and Cortar
  // resets it.
  enum class Despues { Seguir, Cerrar, Cortar };

  Despues contestar(SSL* ssl, const PeticionRecibida& p, const Guion& g) {
    // espera delays the whole reply; if the panel stops during the wait, the connection is reset.
    if (!dormir(g.espera)) return Despues::Cortar;
    // HEAD, 204 and 304 get no body and no framing header.
    bool sin_cuerpo = p.metodo == "HEAD" || g.estado == 204 || g.estado == 304;
    // If the script sets its own length or transfer-encoding header, no framing header is added.
    bool propio = false;
    for (auto& [n, v] : g.cabeceras)
      if (iguales_sin_caso(n, "content-length") || iguales_sin_caso(n, "transfer-encoding")) propio = true;
    auto c = p.cabecera("connection");
    // HastaCierre marks the end of the body by closing the connection, so it forces close.
    bool cerrar = g.cerrar || g.envio == Guion::Envio::HastaCierre || (c && iguales_sin_caso(*c, "close"));

    std::string cabeza = "HTTP/1.1 " + std::to_string(g.estado) + " " + razon(g.estado) + "\r\n";
    for (auto& [n, v] : g.cabeceras) cabeza += n + ": " + v + "\r\n";
    if (!propio && !sin_cuerpo) {
      if (g.envio == Guion::Envio::Longitud)
        cabeza += "Content-Length: " + std::to_string(g.longitud_declarada.value_or(g.cuerpo.size())) + "\r\n";
      else if (g.envio == Guion::Envio::Troceado)
        cabeza += "Transfer-Encoding: chunked\r\n";
    }
    if (cerrar) cabeza += "Connection: close\r\n";
    cabeza += "\r\n";
    std::string_view cuerpo = g.cuerpo;
    // cortar_tras truncates and then resets: a 1000-byte body with cortar_tras 300 sends 300
    // bytes, then Cortar.
    bool cortar = g.cortar_tras && *g.cortar_tras < cuerpo.size();
    if (cortar) cuerpo = cuerpo.substr(0, *g.cortar_tras);
    // A plain answer goes out in one write, head and body together, as servers usually send small ones.
    bool junto = !sin_cuerpo && g.espera_cuerpo.count() == 0 && g.envio != Guion::Envio::Troceado && !cortar &&
                 cuerpo.size() <= 16384;
    if (junto) {
      if (!escribir(ssl, cabeza + std::string(cuerpo))) return Despues::Cortar;
      if (g.longitud_declarada && *g.longitud_declarada > g.cuerpo.size()) return Despues::Cerrar;
      return cerrar ? Despues::Cerrar : Despues::Seguir;
    }
    if (!escribir(ssl, cabeza)) return Despues::Cortar;
    if (sin_cuerpo) return cerrar ? Despues::Cerrar : Despues::Seguir;
    if (!dormir(g.espera_cuerpo)) return Despues::Cortar;

    if (g.envio == Guion::Envio::Troceado) {
      // trozo 0 sends the body as one chunk. The max with 1 keeps the step nonzero; an empty body
      // skips the loop and sends only the final chunk.
      std::size_t paso = g.trozo ? g.trozo : std::max<std::size_t>(cuerpo.size(), 1);
      for (std::size_t i = 0; i < cuerpo.size(); i += paso) {
        auto t = cuerpo.substr(i, paso);
        if (!escribir(ssl, hex(t.size()) + "\r\n") || !escribir(ssl, t) || !escribir(ssl, "\r\n"))
          return Despues::Cortar;
      }
      // A truncated chunked body never gets its terminating chunk.
      if (cortar) return Despues::Cortar;
      if (!escribir(ssl, "0\r\n\r\n")) return Despues::Cortar;
    } else {
      if (!escribir(ssl, cuerpo)) return Despues::Cortar;
      if (cortar) return Despues::Cortar;
      if (g.longitud_declarada && *g.longitud_declarada > g.cuerpo.size()) return Despues::Cerrar;
    }
    return cerrar ? Despues::Cerrar : Despues::Seguir;
  }

  void atender(int fd, int serie) {
    // Starts at Cerrar, so a failed handshake or read still ends with a TLS close.
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    Despues fin = Despues::Cerrar;
    if (SSL_accept(ssl) == 1) {
      std::string pendiente;
      for (;;) {
        PeticionRecibida p;
        p.conexion = serie;
        if (!leer(ssl, pendiente, p)) break;
        {
          std::lock_guard lock(m);
          // Requests read after the panel starts stopping are not recorded.
          if (parando) break;
          recibidas.push_back(p);
        }
        cambio.notify_all();
        // The handler runs without m held, so it may call panel methods that take m.
        Guion g = buscar(p)(p);
        fin = contestar(ssl, p, g);
        if (fin != Despues::Seguir) break;
      }
    }
    if (fin == Despues::Cortar) {
      // A zero linger makes the later close in the connection thread send a reset.
      linger l{1, 0};  // reset, with no TLS close
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else {
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
  }
};

PanelDePrueba::PanelDePrueba() : PanelDePrueba(Opciones{}) {}
PanelDePrueba::PanelDePrueba(Opciones opciones) : interior_(std::make_unique<Interior>(opciones)) {}
PanelDePrueba::~PanelDePrueba() = default;

std::string PanelDePrueba::url() const { return "https://127.0.0.1:" + std::to_string(interior_->puerto); }
uint16_t PanelDePrueba::puerto() const { return interior_->puerto; }

// Registers with an empty method, which buscar matches for any method.
void PanelDePrueba::responder(std::string ruta, Guion g) { responder("", std::move(ruta), std::move(g)); }
void PanelDePrueba::responder(std::string metodo, std::string ruta, Guion g) {
  manejar(std::move(metodo), std::move(ruta), [g = std::move(g)](const PeticionRecibida&) { return g; });
}
// Scripts are served in order and the last one repeats: with 3 scripts, 5 requests get 0, 1, 2, 2,
// 2. The counter sits behind a shared_ptr with its own mutex because buscar copies the handler for
// each request, and connections may call it concurrently.
void PanelDePrueba::responder_en_orden(std::string metodo, std::string ruta, std::vector<Guion> guiones) {
  if (guiones.empty()) guiones.push_back(Guion::vacio(404));
  auto estado = std::make_shared<std::pair<std::mutex, std::size_t>>();
  manejar(std::move(metodo), std::move(ruta), [guiones = std::move(guiones), estado](const PeticionRecibida&) {
    std::lock_guard lock(estado->first);
    std::size_t i = std::min(estado->second++, guiones.size() - 1);
    return guiones[i];
  });
}
void PanelDePrueba::manejar(std::string metodo, std::string ruta, Manejador m) {
  std::lock_guard lock(interior_->m);
  // Replaces any handler already registered for the same method and route.
  interior_->guiones[{std::move(metodo), std::move(ruta)}] = std::move(m);
}
void PanelDePrueba::por_defecto(Manejador m) {
  std::lock_guard lock(interior_->m);
  interior_->defecto = std::move(m);
}

std::vector<PeticionRecibida> PanelDePrueba::peticiones() const {
  std::lock_guard lock(interior_->m);
  return interior_->recibidas;
}
std::vector<PeticionRecibida> PanelDePrueba::peticiones(std::string_view ruta) const {
  std::lock_guard lock(interior_->m);
  std::vector<PeticionRecibida> r;
  for (auto& p : interior_->recibidas)
    if (p.ruta == ruta) r.push_back(p);
  return r;
}
// Returns false on timeout. The count includes requests recorded before the call, until
// olvidar_peticiones clears them.
bool PanelDePrueba::esperar_peticiones(std::size_t n, std::chrono::milliseconds limite) const {
  std::unique_lock lock(interior_->m);
  return interior_->cambio.wait_for(lock, limite, [&] { return interior_->recibidas.size() >= n; });
}
void PanelDePrueba::olvidar_peticiones() {
  std::lock_guard lock(interior_->m);
  interior_->recibidas.clear();
}
// Counts every connection accepted so far, not only the open ones.
int PanelDePrueba::conexiones() const {
  std::lock_guard lock(interior_->m);
  return interior_->aceptadas;
}

}  // namespace prueba
