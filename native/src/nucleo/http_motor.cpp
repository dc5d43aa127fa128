// The transfer engine: libcurl's multi interface with its sockets and timer on the shell's runtime.
#include "nucleo/http_motor.hpp"

#include "shell/shell.hpp"

#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <unordered_map>

namespace kestrova::http {

namespace {

std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

constexpr std::size_t kAsasLibres = 16;

using Sumidero = std::function<bool(std::string_view)>;
using Reloj = std::chrono::steady_clock;

void bloquear(CURL*, curl_lock_data d, curl_lock_access, void* yo) {
  static_cast<Cliente::Interior*>(yo)->candados[static_cast<std::size_t>(d)].lock();
}
void desbloquear(CURL*, curl_lock_data d, void* yo) {
  static_cast<Cliente::Interior*>(yo)->candados[static_cast<std::size_t>(d)].unlock();
}

// A socket libcurl asked to watch. The descriptor is released (never closed) before libcurl closes it;
// `vivo` (under the motor's mutex) tells a late completion that its socket has gone.
struct Vigia {
  Vigia(const asio::any_io_executor& ex, curl_socket_t s) : d(ex), fd(s) {}
  asio::posix::stream_descriptor d;
  curl_socket_t fd;
  int quiere = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
  bool leyendo = false;
  bool escribiendo = false;
  bool vivo = true;
};

// What a step leaves for after the motor's mutex is released: waiters to tell and waiters to drop (dropping
// one may end a coroutine, which may release a transfer and so take the mutex again).
struct Pendientes {
  struct Aviso {
    long valor;
    Curso::Espera espera;
  };
  std::vector<Aviso> avisos;
  std::vector<Curso::Espera> tirar;
  std::vector<std::shared_ptr<Curso>> vivos;

  void ejecutar() {
    auto todos = std::move(avisos);
    avisos.clear();
    for (auto& a : todos) a.espera(a.valor, false);
  }
};

}  // namespace

// One multi handle per runtime, its sockets watched by the runtime's reactor and its timer a steady timer
// there. A mutex guards the multi handle and every record; it is held only around libcurl calls and record
// updates, never while a coroutine resumes. Steps run on the calling thread; socket and timer completions
// run on whichever runtime thread completes them. libcurl's callbacks run inside multi calls, under the
// mutex, and only record what to do.
class Motor : public std::enable_shared_from_this<Motor> {
 public:
  Motor(asio::any_io_executor ex, std::shared_ptr<Cliente::Interior> cliente)
      : ejecutor(std::move(ex)), cliente_(std::move(cliente)) {
    reloj_ = std::make_unique<asio::steady_timer>(ejecutor);
    multi_ = curl_multi_init();
    if (multi_) {
      curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Motor::al_socket);
      curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
      curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Motor::al_reloj);
      curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    }
  }
  ~Motor() { cerrar(); }
  Motor(const Motor&) = delete;
  Motor& operator=(const Motor&) = delete;

  bool valido() const { return multi_ != nullptr; }

  // False once the runtime has shut down.
  bool abierto() {
    std::lock_guard l(mutex_);
    return !cerrando_;
  }

  // ---- steps, from any thread; each takes the mutex and tells its waiters after releasing it

  // Each gives the step's outcome when it is already there (no wait needed), else nothing: then `esperar`.
  std::optional<long> empezar(const std::shared_ptr<Curso>& c);
  std::optional<long> leer(const std::shared_ptr<Curso>& c, Sumidero* s);
  // Leaves the waiter of the current step, or tells it (posted) when the outcome has come meanwhile.
  void esperar(const std::shared_ptr<Curso>& c, Curso::Espera espera);
  // A transfer nobody holds any more leaves the multi handle (an unfinished one closes its connection).
  void soltar(const std::shared_ptr<Curso>& c);

  // When the runtime shuts down (its threads have stopped): every transfer, socket and timer goes.
  void cerrar();

  const std::shared_ptr<Cliente::Interior>& cliente() const { return cliente_; }

  asio::any_io_executor ejecutor;

 private:
  friend struct Curso;

  static int al_socket(CURL*, curl_socket_t s, int que, void* yo, void*) {
    auto& m = *static_cast<Motor*>(yo);
    if (!m.cerrando_) m.vigilar(s, que);
    return 0;
  }
  static int al_reloj(CURLM*, long ms, void* yo) {
    auto& m = *static_cast<Motor*>(yo);
    if (m.cerrando_) return 0;
    if (ms < 0) {
      m.deseado_.reset();  // a wait already armed fires harmlessly
    } else if (ms == 0) {
      m.deseado_ = Reloj::now();
      m.pronto_ = true;  // run right after the current multi call, never from inside it
    } else {
      m.deseado_ = Reloj::now() + std::chrono::milliseconds(ms);
      if (!m.armado_ || *m.armado_ > *m.deseado_) m.armar_reloj(*m.deseado_);
    }
    return 0;
  }

  void vigilar(curl_socket_t s, int que);
  void armar(const std::shared_ptr<Vigia>& v);
  void armar_reloj(Reloj::time_point cuando);
  void accion(curl_socket_t s, int eventos, Pendientes& p);
  void tras_llamada(Pendientes& p);
  void empezar_bajo_candado(const std::shared_ptr<Curso>& c);
  void leer_mensajes();
  void quitar(Curso& c);
  void terminar(Curso& c, CURLcode r);
  void avisar(Curso& c) { avisos_.push_back(c.shared_from_this()); }

  // A handle with the options every transfer of this client shares; a returned one keeps them, and loses
  // only what pointed into its last transfer.
  CURL* tomar_asa() {
    if (!libres_.empty()) {
      CURL* e = libres_.back();
      libres_.pop_back();
      return e;
    }
    CURL* e = curl_easy_init();
    if (!e) return nullptr;
    curl_easy_setopt(e, CURLOPT_SHARE, cliente_->compartido);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    shell::aplicar_raices(e, cliente_->ajustes.raices);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Curso::al_recibir_cabecera);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Curso::al_recibir_datos);
    return e;
  }
  void devolver_asa(CURL* e) {
    if (libres_.size() >= kAsasLibres) {
      curl_easy_cleanup(e);
      return;
    }
    curl_easy_setopt(e, CURLOPT_PRIVATE, nullptr);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    libres_.push_back(e);
  }

  std::shared_ptr<Cliente::Interior> cliente_;
  std::mutex mutex_;
  std::unique_ptr<asio::steady_timer> reloj_;
  CURLM* multi_ = nullptr;
  bool cerrando_ = false;

  std::map<curl_socket_t, std::shared_ptr<Vigia>> vigias_;
  std::unordered_map<Curso*, std::shared_ptr<Curso>> activos_;
  std::vector<CURL*> libres_;
  std::vector<std::shared_ptr<Curso>> avisos_;
  bool pronto_ = false;
  bool pronto_publicado_ = false;
  std::optional<Reloj::time_point> deseado_;  // libcurl's last requested deadline
  std::optional<Reloj::time_point> armado_;   // the deadline of the armed wait
  uint64_t generacion_ = 0;
};

namespace {

// The motors of one runtime, one per client; closed when the runtime shuts down.
class Motores : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;
  explicit Motores(asio::execution_context& c) : asio::execution_context::service(c) {}

  std::shared_ptr<Motor> de(const std::shared_ptr<Cliente::Interior>& cliente, const asio::any_io_executor& ex) {
    std::lock_guard l(mutex_);
    if (cerrado_) return nullptr;
    auto& m = motores_[cliente.get()];
    if (!m) {
      m = std::make_shared<Motor>(ex, cliente);
      if (!m->valido()) {
        auto malo = std::move(m);
        motores_.erase(cliente.get());
        return nullptr;
      }
    }
    return m;
  }

 private:
  void shutdown() override {
    std::map<const Cliente::Interior*, std::shared_ptr<Motor>> todos;
    {
      std::lock_guard l(mutex_);
      cerrado_ = true;
      todos.swap(motores_);
    }
    for (auto& [_, m] : todos) m->cerrar();
  }

  std::mutex mutex_;
  bool cerrado_ = false;
  std::map<const Cliente::Interior*, std::shared_ptr<Motor>> motores_;
};

}  // namespace

Cliente::Interior::Interior(Ajustes a) : ajustes(std::move(a)) {
  compartido = curl_share_init();
  curl_share_setopt(compartido, CURLSHOPT_LOCKFUNC, &bloquear);
  curl_share_setopt(compartido, CURLSHOPT_UNLOCKFUNC, &desbloquear);
  curl_share_setopt(compartido, CURLSHOPT_USERDATA, this);
  curl_share_setopt(compartido, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(compartido, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  const char* tipos[] = {nullptr, "Content-Type: application/x-www-form-urlencoded", "Content-Type:"};
  for (std::size_t i = 0; i < sin_cabeceras.size(); ++i) {
    // A list that cannot be built stays null: each request then builds its own.
    curl_slist* l = curl_slist_append(nullptr, "Accept:");
    bool bien = l && curl_slist_append(l, "Expect:") && (!tipos[i] || curl_slist_append(l, tipos[i]));
    if (!bien) curl_slist_free_all(l);
    sin_cabeceras[i] = bien ? l : nullptr;
  }
}
Cliente::Interior::~Interior() {
  for (curl_slist* l : sin_cabeceras) curl_slist_free_all(l);
  curl_share_cleanup(compartido);
}

std::shared_ptr<Motor> motor_de(const std::shared_ptr<Cliente::Interior>& cliente, const asio::any_io_executor& ex) {
  asio::execution_context& contexto = asio::query(ex, asio::execution::context);
  if (!asio::has_service<Motores>(contexto)) {
    // The reactor and timer services come first, so they are still there when the motors close.
    asio::steady_timer t(ex);
    asio::posix::stream_descriptor d(ex);
  }
  auto m = asio::use_service<Motores>(contexto).de(cliente, ex);
  if (!m || !m->abierto()) return nullptr;
  return m;
}

size_t Curso::al_recibir_cabecera(char* datos, size_t, size_t n, void* yo) {
  auto& t = *static_cast<Curso*>(yo);
  if (t.cabecera_completa) return n;  // trailers
  std::string_view linea(datos, n);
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
    if (t.estado >= 200) t.fin_de_cabecera();
    return n;
  }
  auto dp = limpia.find(':');
  if (dp == std::string_view::npos) return n;
  t.cabeceras.emplace_back(std::string(recortar(limpia.substr(0, dp))), std::string(recortar(limpia.substr(dp + 1))));
  return n;
}

size_t Curso::al_recibir_datos(char* datos, size_t, size_t n, void* yo) {
  auto& t = *static_cast<Curso*>(yo);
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
  if (!t.sumidero || !(*t.sumidero)(std::string_view(datos, n))) return 0;
  return n;
}

void Curso::fin_de_cabecera() {
  cabecera_completa = true;
  bool troceado = false;
  std::optional<uint64_t> declarada;
  for (auto& [nombre, valor] : cabeceras) {
    if (iguales_sin_mayusculas(nombre, "transfer-encoding")) troceado = true;
    if (iguales_sin_mayusculas(nombre, "content-length") && !declarada && !valor.empty()) {
      uint64_t v = 0;
      bool ok = valor.size() <= 19;
      for (char c : valor) {
        if (c < '0' || c > '9') ok = false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
      }
      if (ok) declarada = v;
    }
  }
  if (!troceado) longitud = declarada;
  if (espera) motor->avisar(*this);
}

// ---- Motor

std::optional<long> Motor::empezar(const std::shared_ptr<Curso>& c) {
  Pendientes p;
  std::optional<long> listo;
  {
    std::lock_guard l(mutex_);
    c->motor = this;
    if (cerrando_) {
      std::snprintf(c->error, sizeof c->error, "%s", "no se pudo preparar la transferencia");
      c->terminada = true;
      c->resultado = CURLE_ABORTED_BY_CALLBACK;
    } else {
      empezar_bajo_candado(c);
      tras_llamada(p);
    }
    if (c->lista_para_avisar()) listo = c->valor_de_aviso();
  }
  p.ejecutar();
  return listo;
}

void Motor::esperar(const std::shared_ptr<Curso>& c, Curso::Espera espera) {
  std::unique_lock l(mutex_);
  if (cerrando_ && !c->lista_para_avisar()) {
    c->terminada = true;
    c->resultado = CURLE_ABORTED_BY_CALLBACK;
  }
  if (c->lista_para_avisar()) {
    if (c->terminada) c->sumidero = nullptr;
    const long valor = c->valor_de_aviso();
    l.unlock();
    espera(valor, true);
    return;
  }
  c->espera = std::move(espera);
}

void Motor::empezar_bajo_candado(const std::shared_ptr<Curso>& c) {
  CURL* e = tomar_asa();
  if (!e) {
    std::snprintf(c->error, sizeof c->error, "%s", "no se pudo preparar la transferencia");
    c->terminada = true;
    c->resultado = CURLE_OUT_OF_MEMORY;
    avisar(*c);
    return;
  }
  c->easy = e;
  curl_easy_setopt(e, CURLOPT_URL, c->url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, c.get());
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, c->limite_ms);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, c->error);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, c.get());
  curl_easy_setopt(e, CURLOPT_WRITEDATA, c.get());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, c->lista ? c->lista : c->lista_fija);
  if (c->post) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(c->enviado.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, c->enviado.c_str());
  }
  if (CURLMcode mc = curl_multi_add_handle(multi_, e); mc != CURLM_OK) {
    devolver_asa(e);
    c->easy = nullptr;
    std::snprintf(c->error, sizeof c->error, "%s", curl_multi_strerror(mc));
    c->terminada = true;
    c->resultado = CURLE_FAILED_INIT;
    avisar(*c);
  } else {
    c->en_multi = true;
    activos_[c.get()] = c;
  }
}

std::optional<long> Motor::leer(const std::shared_ptr<Curso>& c, Sumidero* s) {
  Pendientes p;
  std::optional<long> listo;
  {
    std::lock_guard l(mutex_);
    c->modo = Curso::Modo::Cuerpo;
    if (cerrando_) {
      c->terminada = true;
      c->resultado = CURLE_ABORTED_BY_CALLBACK;
    } else {
      c->sumidero = s;
      if (c->adelantado) {
        bool sigue = (*s)(*c->adelantado);
        c->adelantado.reset();
        if (!sigue) terminar(*c, CURLE_WRITE_ERROR);
      }
      if (!c->terminada && c->pausada) {
        c->pausada = false;
        CURLcode r = curl_easy_pause(c->easy, CURLPAUSE_CONT);  // delivers what was held back
        if (r != CURLE_OK && !c->terminada) terminar(*c, r);
      }
      tras_llamada(p);
    }
    if (c->terminada) {
      c->sumidero = nullptr;
      listo = c->valor_de_aviso();
    }
  }
  p.ejecutar();
  return listo;
}

void Motor::soltar(const std::shared_ptr<Curso>& c) {
  Pendientes p;
  {
    std::lock_guard l(mutex_);
    if (cerrando_) return;
    if (auto i = activos_.find(c.get()); i != activos_.end()) {
      quitar(*c);
      activos_.erase(i);
    }
    if (c->espera) p.tirar.push_back(std::move(c->espera));
    c->espera = nullptr;
    c->sumidero = nullptr;
    tras_llamada(p);
  }
  p.ejecutar();
}

void Motor::quitar(Curso& c) {
  if (c.en_multi) curl_multi_remove_handle(multi_, c.easy);  // an unfinished transfer closes its connection
  c.en_multi = false;
  if (c.easy) devolver_asa(c.easy);
  c.easy = nullptr;
}

// Ends a transfer here (its body refused, a failed resume): it leaves the multi handle at once.
void Motor::terminar(Curso& c, CURLcode r) {
  c.terminada = true;
  c.resultado = r;
  auto yo = c.shared_from_this();
  quitar(c);
  activos_.erase(&c);
}

void Motor::vigilar(curl_socket_t s, int que) {
  auto i = vigias_.find(s);
  if (que == CURL_POLL_REMOVE) {
    if (i != vigias_.end()) {
      i->second->vivo = false;
      i->second->d.release();  // libcurl closes the socket itself
      vigias_.erase(i);
    }
    return;
  }
  std::shared_ptr<Vigia> v;
  if (i == vigias_.end()) {
    v = std::make_shared<Vigia>(ejecutor, s);
    asio::error_code ec;
    v->d.assign(s, ec);
    if (ec) return;  // libcurl's own time limit ends the transfer
    vigias_.emplace(s, v);
  } else {
    v = i->second;
  }
  v->quiere = que;
  armar(v);
}

void Motor::armar(const std::shared_ptr<Vigia>& v) {
  if ((v->quiere & CURL_POLL_IN) && !v->leyendo) {
    v->leyendo = true;
    auto listo = [yo = shared_from_this(), v](asio::error_code ec) {
      Pendientes p;
      {
        std::lock_guard l(yo->mutex_);
        v->leyendo = false;
        if (ec == asio::error::operation_aborted || !v->vivo || yo->cerrando_ || !(v->quiere & CURL_POLL_IN)) return;
        yo->accion(v->fd, ec ? CURL_CSELECT_ERR : CURL_CSELECT_IN, p);
        if (v->vivo) yo->armar(v);
      }
      p.ejecutar();
    };
    v->d.async_wait(asio::posix::stream_descriptor::wait_read, std::move(listo));
  }
  if ((v->quiere & CURL_POLL_OUT) && !v->escribiendo) {
    v->escribiendo = true;
    auto listo = [yo = shared_from_this(), v](asio::error_code ec) {
      Pendientes p;
      {
        std::lock_guard l(yo->mutex_);
        v->escribiendo = false;
        if (ec == asio::error::operation_aborted || !v->vivo || yo->cerrando_ || !(v->quiere & CURL_POLL_OUT)) return;
        yo->accion(v->fd, ec ? CURL_CSELECT_ERR : CURL_CSELECT_OUT, p);
        if (v->vivo) yo->armar(v);
      }
      p.ejecutar();
    };
    v->d.async_wait(asio::posix::stream_descriptor::wait_write, std::move(listo));
  }
}

void Motor::armar_reloj(Reloj::time_point cuando) {
  armado_ = cuando;
  const uint64_t g = ++generacion_;
  reloj_->expires_at(cuando);
  auto vencido = [yo = shared_from_this(), g](asio::error_code ec) {
    if (ec) return;  // replaced by a later wait
    Pendientes p;
    {
      std::lock_guard l(yo->mutex_);
      if (g != yo->generacion_ || yo->cerrando_) return;
      yo->armado_.reset();
      yo->accion(CURL_SOCKET_TIMEOUT, 0, p);
      // Fired before libcurl's deadline (an earlier one was kept): libcurl asks nothing new, so wait again.
      if (yo->deseado_ && !yo->armado_ && !yo->cerrando_)
        yo->armar_reloj(std::max(*yo->deseado_, Reloj::now() + std::chrono::milliseconds(1)));
    }
    p.ejecutar();
  };
  reloj_->async_wait(std::move(vencido));
}

void Motor::accion(curl_socket_t s, int eventos, Pendientes& p) {
  if (cerrando_) return;
  int activas = 0;
  CURLMcode mc = curl_multi_socket_action(multi_, s, eventos, &activas);
  if (mc != CURLM_OK && mc != CURLM_BAD_SOCKET) {
    // The multi handle itself failed: every transfer ends with its text.
    std::vector<std::shared_ptr<Curso>> todos;
    for (auto& [_, c] : activos_) todos.push_back(c);
    for (auto& c : todos) {
      std::snprintf(c->error, sizeof c->error, "%s", curl_multi_strerror(mc));
      terminar(*c, CURLE_RECV_ERROR);
      avisar(*c);
    }
  }
  tras_llamada(p);
}

void Motor::leer_mensajes() {
  int quedan = 0;
  while (CURLMsg* m = curl_multi_info_read(multi_, &quedan)) {
    if (m->msg != CURLMSG_DONE) continue;
    CURL* e = m->easy_handle;
    const CURLcode r = m->data.result;
    char* privado = nullptr;
    curl_easy_getinfo(e, CURLINFO_PRIVATE, &privado);
    auto i = activos_.find(reinterpret_cast<Curso*>(privado));
    if (i == activos_.end()) continue;
    auto c = i->second;
    c->terminada = true;
    c->resultado = r;
    quitar(*c);  // a finished transfer's connection stays cached for the next request
    activos_.erase(i);
    avisar(*c);
  }
}

// After every multi call, under the mutex: runs what libcurl asked to run at once (a zero timeout is never
// run from inside the call that set it), collects finished transfers and leaves their waiters in `p`.
void Motor::tras_llamada(Pendientes& p) {
  if (cerrando_) return;
  for (int vueltas = 0;; ++vueltas) {
    if (pronto_ && vueltas < 8) {
      pronto_ = false;
      int activas = 0;
      curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &activas);
    }
    leer_mensajes();
    auto ahora = std::move(avisos_);
    avisos_.clear();
    for (auto& c : ahora) {
      if (!c->espera || !c->lista_para_avisar()) continue;
      if (c->terminada) c->sumidero = nullptr;
      p.avisos.push_back({c->valor_de_aviso(), std::move(c->espera)});
      c->espera = nullptr;
      p.vivos.push_back(std::move(c));
    }
    if (!pronto_ || vueltas >= 8) break;
  }
  if (pronto_ && !pronto_publicado_) {
    pronto_publicado_ = true;
    auto otra = [yo = shared_from_this()] {
      Pendientes p;
      {
        std::lock_guard l(yo->mutex_);
        yo->pronto_publicado_ = false;
        yo->tras_llamada(p);
      }
      p.ejecutar();
    };
    asio::post(ejecutor, std::move(otra));
  }
}

void Motor::cerrar() {
  std::unique_lock l(mutex_);
  if (cerrando_) return;
  cerrando_ = true;
  for (auto& [_, v] : vigias_) {
    v->vivo = false;
    v->d.release();
  }
  vigias_.clear();
  reloj_.reset();
  std::vector<Curso::Espera> esperas;
  for (auto& [_, c] : activos_) {
    if (multi_ && c->easy) curl_multi_remove_handle(multi_, c->easy);
    c->en_multi = false;
    if (c->easy) curl_easy_cleanup(c->easy);
    c->easy = nullptr;
    c->sumidero = nullptr;
    if (c->espera) esperas.push_back(std::move(c->espera));
  }
  auto activos = std::move(activos_);
  activos_.clear();
  for (CURL* e : libres_) curl_easy_cleanup(e);
  libres_.clear();
  if (multi_) curl_multi_cleanup(multi_);
  multi_ = nullptr;
  auto avisos = std::move(avisos_);
  avisos_.clear();
  auto cliente = std::move(cliente_);
  l.unlock();
  // Dropping the waiters ends the coroutines that were waiting; their transfers find the motor closed.
  esperas.clear();
  activos.clear();
  avisos.clear();
}

Transferencia::~Transferencia() {
  if (!suelta) motor->soltar(curso);
}

asio::awaitable<bool> lanzar(std::shared_ptr<Motor> motor, std::shared_ptr<Curso> c) {
  if (auto listo = motor->empezar(c)) co_return *listo != 0;
  auto inicio = [motor, c](auto manejador) mutable {
    auto destino = asio::get_associated_executor(manejador, motor->ejecutor);
    Curso::Espera espera = [m = std::move(manejador), destino](long valor, bool inmediato) mutable {
      auto seguir = [m = std::move(m), fin = valor != 0]() mutable { std::move(m)(fin); };
      if (inmediato)
        asio::post(destino, std::move(seguir));
      else
        asio::dispatch(destino, std::move(seguir));
    };
    motor->esperar(c, std::move(espera));
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(std::move(inicio),
                                                                                      asio::use_awaitable);
}

asio::awaitable<CURLcode> drenar(Transferencia& t, Sumidero& s) {
  Curso& c = *t.curso;
  if (t.suelta) {
    if (c.adelantado) {
      bool sigue = s(*c.adelantado);
      c.adelantado.reset();
      if (!sigue) co_return CURLE_WRITE_ERROR;
    }
    co_return c.resultado;
  }
  if (!t.motor->abierto()) co_return CURLE_ABORTED_BY_CALLBACK;
  if (auto r = t.motor->leer(t.curso, &s)) {
    t.suelta = true;
    co_return static_cast<CURLcode>(*r);
  }
  auto inicio = [motor = t.motor, curso = t.curso](auto manejador) mutable {
    auto destino = asio::get_associated_executor(manejador, motor->ejecutor);
    Curso::Espera espera = [m = std::move(manejador), destino](long valor, bool inmediato) mutable {
      auto seguir = [m = std::move(m), r = static_cast<CURLcode>(valor)]() mutable { std::move(m)(r); };
      if (inmediato)
        asio::post(destino, std::move(seguir));
      else
        asio::dispatch(destino, std::move(seguir));
    };
    motor->esperar(curso, std::move(espera));
  };
  const CURLcode r = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(CURLcode)>(std::move(inicio),
                                                                                                   asio::use_awaitable);
  t.suelta = true;
  co_return r;
}

}  // namespace kestrova::http
