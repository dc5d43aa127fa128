// What the engine's files share: the motor, the sockets it watches and the waiters a step leaves behind.
#pragma once

#include "nucleo/http_motor.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <unordered_map>

namespace kestrova::http {

using Reloj = std::chrono::steady_clock;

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

// One multi handle per runtime, its sockets watched by the runtime's reactor and its timer a steady timer
// there. A mutex guards the multi handle and every record; it is held only around libcurl calls and record
// updates, never while a coroutine resumes. Steps run on the calling thread; socket and timer completions
// run on whichever runtime thread completes them. libcurl's callbacks run inside multi calls, under the
// mutex, and only record what to do.
class Motor : public std::enable_shared_from_this<Motor> {
 public:
  Motor(asio::any_io_executor ex, std::shared_ptr<Cliente::Interior> cliente);
  ~Motor();
  Motor(const Motor&) = delete;
  Motor& operator=(const Motor&) = delete;

  bool valido() const { return multi_ != nullptr; }

  // False once the runtime has shut down.
  bool abierto() {
    std::lock_guard l(mutex_);
    return !cerrando_;
  }

  // ---- steps (http_motor_pasos.cpp)
  // From any thread; each takes the mutex and tells its waiters after releasing it.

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

  // ---- the loop (http_motor.cpp): libcurl's socket and timer requests, the multi calls, what follows each
  static int al_socket(CURL*, curl_socket_t s, int que, void* yo, void*);
  static int al_reloj(CURLM*, long ms, void* yo);
  void vigilar(curl_socket_t s, int que);
  void armar(const std::shared_ptr<Vigia>& v);
  void armar_reloj(Reloj::time_point cuando);
  void accion(curl_socket_t s, int eventos, Pendientes& p);
  void tras_llamada(Pendientes& p);
  void leer_mensajes();

  // ---- the transfers' records (http_motor_pasos.cpp)
  void empezar_bajo_candado(const std::shared_ptr<Curso>& c);
  void quitar(Curso& c);
  void terminar(Curso& c, CURLcode r);
  void avisar(Curso& c) { avisos_.push_back(c.shared_from_this()); }

  // A handle with the options every transfer of this client shares; a returned one keeps them, and loses
  // only what pointed into its last transfer.
  CURL* tomar_asa();
  void devolver_asa(CURL* e);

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

}  // namespace kestrova::http
