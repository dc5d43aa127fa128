/*
 * HTTP client built on libcurl, with a pool of reusable connections. `Cliente::enviar` checks the
 * headers, configures a pooled easy handle and drives it on the blocking pool until the final
 * response head arrives. It then returns a `Respuesta` that owns the `Transferencia`. The body is
 * pulled later, once, through `cuerpo`, `texto` or `cuerpo_limitado`; until then libcurl is paused
 * after the first body frame. Destroying the `Transferencia` returns its connection to the pool,
 * and all handles share one DNS cache and TLS session cache behind per-kind mutexes.
 */
#include "http.hpp"

#include "shell/shell.hpp"
#include "soporte.hpp"

#include <curl/curl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrova::http {

namespace {

// Case folding covers ASCII letters only; all other bytes must match exactly.
bool iguales_sin_caso(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Strips spaces and tabs from the front, and also CR and LF from the back, since header lines
// arrive ending in CRLF.
std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// One easy handle in its own multi handle: the multi handle keeps the connection for the next request.
struct Conexion {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Conexion() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Conexion() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Conexion(const Conexion&) = delete;
  Conexion& operator=(const Conexion&) = delete;
};

// A connection returned when this many are already idle is destroyed instead of kept.
constexpr std::size_t kConexionesLibres = 16;

}  // namespace

struct Cliente::Interior {
  Ajustes ajustes;
  CURLSH* compartido = nullptr;
  // One mutex per libcurl lock data kind, indexed by that kind in `bloquear` and `desbloquear`.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> candados;
  std::mutex libres_mutex;
  std::vector<std::unique_ptr<Conexion>> libres;  // most recently used last

  explicit Interior(Ajustes a) : ajustes(std::move(a)) {
    compartido = curl_share_init();
    curl_share_setopt(compartido, CURLSHOPT_LOCKFUNC, &Interior::bloquear);
    curl_share_setopt(compartido, CURLSHOPT_UNLOCKFUNC, &Interior::desbloquear);
    // `this` is libcurl's userdata for the lock callbacks, so `Interior` must stay at one address
    // while the share handle lives.
    curl_share_setopt(compartido, CURLSHOPT_USERDATA, this);
    curl_share_setopt(compartido, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(compartido, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Interior() {
    // Pooled handles are cleaned up before the share handle they were attached to.
    libres.clear();
    curl_share_cleanup(compartido);
  }

  static void bloquear(CURL*, curl_lock_data d, curl_lock_access, void* yo) {
    // The lock is exclusive whatever access kind libcurl asks for.
    static_cast<Interior*>(yo)->candados[static_cast<std::size_t>(d)].lock();
  }
  static void desbloquear(CURL*, curl_lock_data d, void* yo) {
    static_cast<Interior*>(yo)->candados[static_cast<std::size_t>(d)].unlock();
  }

  // Reuses the most recently returned connection; otherwise it creates one, and returns null if
  // libcurl cannot make either handle.
  std::unique_ptr<Conexion> tomar() {
    {
      std::lock_guard lock(libres_mutex);
      if (!libres.empty()) {
        auto c = std::move(libres.back());
        libres.pop_back();
        return c;
      }
    }
    auto c = std::make_unique<Conexion>();
    if (!c->multi || !c->easy) return nullptr;
    return c;
  }
  void devolver(std::unique_ptr<Conexion> c) {
    std::lock_guard lock(libres_mutex);
    // When the pool is full, `c` is destroyed here and frees its handles.
    if (libres.size() < kConexionesLibres) libres.push_back(std::move(c));
  }
};

// One request on one pooled connection. Its steps run on the blocking pool, one at a time.
class Transferencia {
 public:
  enum class Modo { Cabecera, Cuerpo };

  std::shared_ptr<Cliente::Interior> cliente;
  std::unique_ptr<Conexion> con;
  curl_slist* lista = nullptr;
  std::string enviado;  // the request body
  char error[CURL_ERROR_SIZE] = {};
  bool en_multi = false;

  // Status of the latest status line seen, and 0 until one has been parsed.
  uint16_t estado = 0;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  bool cabecera_completa = false;
  // Set only when a valid Content-Length came and no Transfer-Encoding did.
  std::optional<uint64_t> longitud;

  Modo modo = Modo::Cabecera;
  std::optional<std::string> adelantado;  // the first body frame, taken with the head
  bool pausada = false;
  bool leida = false;
  std::function<bool(std::string_view)> sumidero;
  bool terminada = false;
  CURLcode resultado = CURLE_OK;

  ~Transferencia() {
    if (con) {
      // Removing an unfinished transfer closes its connection; a finished one stays cached.
      if (en_multi) curl_multi_remove_handle(con->multi, con->easy);
      // The reset clears options that point into this object, such as the callbacks, error buffer
      // and header list, before the handle goes back to the pool.
      curl_easy_reset(con->easy);
      cliente->devolver(std::move(con));
    }
    if (lista) curl_slist_free_all(lista);
  }

  std::string descripcion(CURLcode c) const {
    // The detailed text libcurl wrote into the error buffer is preferred over the generic text for
    // the code.
    if (error[0] != '\0') return std::string(error);
    return curl_easy_strerror(c);
  }

  static size_t al_recibir_cabecera(char* datos, size_t, size_t n, void* yo) {
    auto& t = *static_cast<Transferencia*>(yo);
    if (t.cabecera_completa) return n;  // trailers
    std::string_view linea(datos, n);
    // Every status line starts a new head, so headers and status from an interim head are
    // discarded. The three characters after the first space are the status, so "HTTP/1.1 204 No
    // Content" gives 204. A non-digit there returns 0, which libcurl takes as a failed write.
    if (linea.starts_with("HTTP/")) {
      t.cabeceras.clear();
      t.estado = 0;
      auto esp = linea.find(' ');
      if (esp != std::string_view::npos && esp + 4 <= linea.size()) {
        unsigned v = 0;
        for (std::size_t i = esp + 1; i < esp + 4; ++i) {
          if (linea[i] < '0' || linea[i] > '9') return 0;
          v = v * 10 + static_cast<unsigned>(linea[i] - '0');
        }
        t.estado = static_cast<uint16_t>(v);
      }
      return n;
    }
    auto limpia = recortar(linea);
    if (limpia.empty()) {
      // A blank line ends a head, but only a final head (status 200 or above) marks it complete,
      // so 1xx heads are skipped.
      if (t.estado >= 200) t.fin_de_cabecera();
      return n;
    }
    auto dp = limpia.find(':');
    // Lines without a colon are ignored.
    if (dp == std::string_view::npos) return n;
    t.cabeceras.emplace_back(std::string(recortar(limpia.substr(0, dp))), std::string(recortar(limpia.substr(dp + 1))));
    return n;
  }

  static size_t al_recibir_datos(char* datos, size_t, size_t n, void* yo) {
    auto& t = *static_cast<Transferencia*>(yo);
    if (t.modo == Modo::Cabecera) {
      // The frame that came with the head is kept (a small body then needs no second step); the rest
      // stays with libcurl, unread, until the body is asked for.
      if (!t.adelantado && !t.pausada) {
        t.adelantado = std::string(datos, n);
        return n;
      }
      t.pausada = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // When the sink refuses a frame, returning 0 makes libcurl abort with a write error.
    if (!t.sumidero(std::string_view(datos, n))) return 0;
    return n;
  }

  void fin_de_cabecera() {
    cabecera_completa = true;
    bool troceado = false;
    std::optional<uint64_t> declarada;
    for (auto& [nombre, valor] : cabeceras) {
      if (iguales_sin_caso(nombre, "transfer-encoding")) troceado = true;
      // Only the first non-empty Content-Length counts, and at most 19 digits keeps it inside
      // uint64. For example "42" gives 42, while "4x" or a 20-digit value gives no length.
      if (iguales_sin_caso(nombre, "content-length") && !declarada && !valor.empty()) {
        uint64_t v = 0;
        bool ok = valor.size() <= 19;
        for (char c : valor) {
          if (c < '0' || c > '9') ok = false;
          v = v * 10 + static_cast<uint64_t>(c - '0');
        }
        if (ok) declarada = v;
      }
    }
    // With Transfer-Encoding present, the length stays unknown even when one was declared.
    if (!troceado) longitud = declarada;
  }

  // Drives the transfer until `hecho` holds or it ends.
  template <class F>
  void bombear(F hecho) {
    for (;;) {
      int activas = 0;
      CURLMcode mc = curl_multi_perform(con->multi, &activas);
      int quedan = 0;
      while (CURLMsg* m = curl_multi_info_read(con->multi, &quedan)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == con->easy) {
          terminada = true;
          resultado = m->data.result;
        }
      }
      // A failure of the multi handle ends the transfer as a receive error, with the multi error
      // text copied into the error buffer.
      if (mc != CURLM_OK && !terminada) {
        terminada = true;
        resultado = CURLE_RECV_ERROR;
        std::snprintf(error, sizeof error, "%s", curl_multi_strerror(mc));
      }
      if (terminada || hecho()) return;
      // Waits up to one second for socket activity before performing again.
      curl_multi_poll(con->multi, nullptr, 0, 1000, nullptr);
    }
  }

  // Blocking: until the head of the final answer has arrived (or the transfer failed).
  void hasta_la_cabecera() {
    bombear([this] { return cabecera_completa; });
  }

  // Blocking: hands every body frame to `s` until the body ends; the transfer's outcome.
  CURLcode hasta_el_fin(std::function<bool(std::string_view)> s) {
    sumidero = std::move(s);
    modo = Modo::Cuerpo;
    // The frame kept with the head is handed over first, so frames stay in order.
    if (adelantado) {
      bool sigue = sumidero(*adelantado);
      adelantado.reset();
      if (!sigue) {
        terminada = true;
        resultado = CURLE_WRITE_ERROR;
        return resultado;
      }
    }
    // A transfer that already ended, such as one with a small body, needs no more pumping.
    if (terminada) return resultado;
    if (pausada) {
      pausada = false;
      CURLcode c = curl_easy_pause(con->easy, CURLPAUSE_CONT);  // delivers what was held back
      if (c != CURLE_OK) {
        terminada = true;
        resultado = c;
        return resultado;
      }
    }
    // The condition is never true, so this runs until the transfer ends.
    bombear([] { return false; });
    return resultado;
  }
};

// Text for logs: method, URL and headers, with the values of sensitive headers replaced by
// "<sensible>"; the form body is left out.
std::string describir(const Peticion& p) {
  std::string r = p.metodo == Metodo::Post ? "POST " : "GET ";
  r += p.url;
  r += " [";
  for (std::size_t i = 0; i < p.cabeceras.size(); ++i) {
    if (i) r += ", ";
    r += p.cabeceras[i].nombre + ": " + (p.cabeceras[i].sensible ? std::string("<sensible>") : p.cabeceras[i].valor);
  }
  r += "]";
  return r;
}

// ---- Respuesta

Respuesta::Respuesta(shell::App& app, std::shared_ptr<Transferencia> t) : app_(&app), t_(std::move(t)) {}
Respuesta::Respuesta(Respuesta&&) noexcept = default;
Respuesta& Respuesta::operator=(Respuesta&&) noexcept = default;
Respuesta::~Respuesta() = default;

uint16_t Respuesta::estado() const { return t_->estado; }
const std::vector<std::pair<std::string, std::string>>& Respuesta::cabeceras() const { return t_->cabeceras; }
std::optional<std::string> Respuesta::cabecera(std::string_view nombre) const {
  for (auto& [n, v] : t_->cabeceras)
    if (iguales_sin_caso(n, nombre)) return v;
  return std::nullopt;
}
std::optional<uint64_t> Respuesta::longitud() const { return t_->longitud; }

asio::awaitable<Resultado<std::string>> Respuesta::cuerpo() {
  // The body can be read only once, and a moved-from `Respuesta` with a null `t_` also fails here.
  if (!t_ || t_->leida) co_return fallo(AppError::interno("cuerpo ya leído"));
  t_->leida = true;
  auto t = t_;
  // The job lets go of the transfer before its result is posted back, so that a finished transfer's
  // connection is free for the caller's next request.
  auto leer = [t]() mutable -> std::pair<CURLcode, std::string> {
    auto yo = std::move(t);
    std::string b;
    CURLcode c = yo->hasta_el_fin([&b](std::string_view f) {
      b.append(f);
      return true;
    });
    return {c, std::move(b)};
  };
  // A body that came whole with the head is taken here, without a step on the blocking pool.
  std::pair<CURLcode, std::string> hecho;
  if (t->terminada)
    hecho = leer();
  else
    hecho = co_await app_->bloqueante(std::move(leer));
  // `descripcion` reads `t`'s error buffer, which is still held here.
  if (hecho.first != CURLE_OK) co_return fallo(AppError::red(t->descripcion(hecho.first)));
  co_return std::move(hecho.second);
}

asio::awaitable<Resultado<std::string>> Respuesta::texto() {
  auto r = co_await cuerpo();
  if (!r) co_return r;
  if (soporte::utf8_valido(*r)) co_return r;
  // Valid UTF-8 is returned unchanged; otherwise it is decoded and re-encoded through `soporte`.
  co_return soporte::codificar(soporte::decodificar(*r));
}

asio::awaitable<std::optional<std::string>> cuerpo_limitado(Respuesta&& respuesta, uint64_t limite) {
  Respuesta r = std::move(respuesta);  // released when this ends, whatever the outcome
  auto t = r.t_;
  // Every failure here becomes nullopt: an earlier read, a declared length over the limit, an
  // oversized stream or a failed transfer.
  if (!t || t->leida) co_return std::nullopt;
  t->leida = true;
  // A declared length above `limite` is refused before reading; without one, the sink enforces it
  // frame by frame. For example, with limit 10 and frames of 6 and 5 bytes, 11 > 10 aborts the
  // transfer and gives nullopt.
  if (t->longitud && *t->longitud > limite) co_return std::nullopt;
  auto leer = [t, limite]() mutable -> std::optional<std::string> {
    auto yo = std::move(t);
    std::string b;
    CURLcode c = yo->hasta_el_fin([&b, limite](std::string_view f) {
      if (b.size() + f.size() > limite) return false;
      b.append(f);
      return true;
    });
    if (c != CURLE_OK) return std::nullopt;
    return b;
  };
  std::optional<std::string> hecho;
  if (t->terminada)
    hecho = leer();
  else
    hecho = co_await r.app_->bloqueante(std::move(leer));
  co_return hecho;
}

// ---- Cliente

Cliente::Cliente(Ajustes ajustes) : ajustes_(ajustes), interior_(std::make_shared<Interior>(std::move(ajustes))) {}
Cliente::~Cliente() = default;

asio::awaitable<Resultado<Respuesta>> Cliente::enviar(shell::App& app, const Peticion& p) {
  auto t = std::make_shared<Transferencia>();
  t->cliente = interior_;
  t->con = interior_->tomar();
  if (!t->con) co_return fallo(AppError::red("no se pudo preparar la transferencia"));
  CURL* e = t->con->easy;

  bool tipo_propio = false;
  for (auto& c : p.cabeceras) {
    // Names containing colon, CR, LF or space, and values containing CR or LF, are refused so no
    // header can add another header line.
    if (c.nombre.empty() || c.nombre.find_first_of(":\r\n ") != std::string::npos ||
        c.valor.find_first_of("\r\n") != std::string::npos)
      co_return fallo(AppError::red("cabecera no válida: " + c.nombre));
    if (iguales_sin_caso(c.nombre, "content-type")) tipo_propio = true;
    // An empty value is sent as "Name;", which is libcurl's form for a header with no value, since
    // "Name:" would remove that header instead.
    std::string linea = c.valor.empty() ? c.nombre + ";" : c.nombre + ": " + c.valor;
    t->lista = curl_slist_append(t->lista, linea.c_str());
  }
  // libcurl's own defaults are taken out: the request carries only what the caller set.
  t->lista = curl_slist_append(t->lista, "Accept:");
  t->lista = curl_slist_append(t->lista, "Expect:");
  // A POST without the caller's own type gets the urlencoded type for a form, or otherwise an
  // empty "Content-Type:" that removes libcurl's default.
  if (p.metodo == Metodo::Post && !tipo_propio)
    t->lista =
        curl_slist_append(t->lista, p.formulario ? "Content-Type: application/x-www-form-urlencoded" : "Content-Type:");

  const auto& a = interior_->ajustes;
  curl_easy_setopt(e, CURLOPT_URL, p.url.c_str());
  curl_easy_setopt(e, CURLOPT_SHARE, interior_->compartido);
  // No signals are used for timeouts, because transfers run on pool threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Only https URLs are accepted.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (a.raices) {
    curl_easy_setopt(e, CURLOPT_CAINFO, a.raices->c_str());
    // With a chosen CA file, the default CA directory is cleared, so only that file's roots apply.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  // The request's own limit overrides the client default; it bounds the whole transfer, including
  // reading the body.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(p.limite.value_or(a.limite).count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transferencia::al_recibir_cabecera);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transferencia::al_recibir_datos);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->lista);
  if (p.metodo == Metodo::Post) {
    // `enviado` owns the encoded form and POSTFIELDS points into it, so it lives as long as the
    // transfer; a POST without a form sends an empty body.
    if (p.formulario) t->enviado = shell::url::codificar_formulario(*p.formulario);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->enviado.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->enviado.c_str());
  }
  if (CURLMcode mc = curl_multi_add_handle(t->con->multi, e); mc != CURLM_OK)
    co_return fallo(AppError::red(curl_multi_strerror(mc)));
  // This tells the destructor to detach the handle from the multi handle before resetting it.
  t->en_multi = true;

  // The job moves out its own copy of `t`, so that reference is dropped as soon as the job
  // finishes.
  auto cabecera = [t]() mutable {
    auto yo = std::move(t);
    yo->hasta_la_cabecera();
  };
  co_await app.bloqueante(std::move(cabecera));
  // With no final head, the error is the transfer's own code or a receive error; a transfer that
  // ended OK without a final head is reported as a weird server reply.
  if (!t->cabecera_completa) {
    CURLcode c = t->terminada ? t->resultado : CURLE_RECV_ERROR;
    if (c == CURLE_OK) c = CURLE_WEIRD_SERVER_REPLY;
    co_return fallo(AppError::red(t->descripcion(c)));
  }
  co_return Respuesta(app, std::move(t));
}

// ---- the shared client

std::expected<std::shared_ptr<Cliente>, std::string> construir_cliente() {
  // Global initialisation runs on the first call only, and its result is reused by every later
  // call.
  static const CURLcode inicio = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (inicio != CURLE_OK) return std::unexpected(std::string("curl_global_init: ") + curl_easy_strerror(inicio));
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  // A libcurl without TLS is refused, since only https is allowed.
  if (!v || !(v->features & CURL_VERSION_SSL)) return std::unexpected(std::string("libcurl sin TLS"));

  Cliente::Ajustes ajustes;
  // A non-empty `SSL_CERT_FILE` must open for reading; its path then becomes the CA file for every
  // request.
  if (const char* f = std::getenv("SSL_CERT_FILE"); f && *f) {
    std::FILE* archivo = std::fopen(f, "rb");
    if (!archivo) return std::unexpected("SSL_CERT_FILE: " + std::string(f) + ": " + std::strerror(errno));
    std::fclose(archivo);
    ajustes.raices = f;
  }
  return std::make_shared<Cliente>(std::move(ajustes));
}

// One `Cliente` shared by all callers, obtained from `celda` with `construir_cliente` as its
// builder.
Resultado<std::shared_ptr<Cliente>> cliente() {
  static Celda<Cliente> celda;
  return celda.obtener(construir_cliente);
}

}  // namespace kestrova::http
