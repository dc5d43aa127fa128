// Child processes with pipes, a process group of their own, a time limit and an asynchronous wait.
#include "shell/proceso.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace shell::proceso {

namespace {

using namespace asio::experimental::awaitable_operators;
using asio::experimental::as_tuple;
using Descriptor = asio::posix::stream_descriptor;

std::string texto_de_errno(int e) {
  char area[256];
  return strerror_r(e, area, sizeof area);
}

// A pair of pipe ends, closed unless released.
struct Tubo {
  int leer = -1, escribir = -1;
  ~Tubo() {
    if (leer >= 0) ::close(leer);
    if (escribir >= 0) ::close(escribir);
  }
  int abrir() {
    int fd[2];
    if (::pipe2(fd, O_CLOEXEC) != 0) return errno;
    leer = fd[0];
    escribir = fd[1];
    return 0;
  }
  static int soltar(int& fd) {
    int r = fd;
    fd = -1;
    return r;
  }
};

int abrir_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The exit status of a reaped child; -1 when a signal ended it.
int estado_de(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : -1; }

int recoger(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return estado_de(st);
}

// Waits for the child to end without blocking a thread (its pidfd becomes readable), then reaps it; its
// status, or nothing when the wait was cancelled first (the child is then not reaped).
asio::awaitable<std::optional<int>> esperar_fin(pid_t pid) {
  auto ex = co_await asio::this_coro::executor;
  int fd = abrir_pidfd(pid);
  if (fd < 0) co_return recoger(pid);
  Descriptor d(ex, fd);
  auto [ec] = co_await d.async_wait(Descriptor::wait_read, as_tuple(asio::use_awaitable));
  if (ec) co_return std::nullopt;
  co_return recoger(pid);
}

// Reads to the end of the stream, never keeping more than `maximo` bytes.
asio::awaitable<std::pair<asio::error_code, std::string>> leer_hasta(Descriptor& d, std::size_t maximo) {
  std::string datos;
  char area[4096];
  for (;;) {
    if (datos.size() >= maximo) co_return std::pair{asio::error_code{}, std::move(datos)};
    std::size_t cabe = std::min(sizeof area, maximo - datos.size());
    auto [ec, n] = co_await d.async_read_some(asio::buffer(area, cabe), as_tuple(asio::use_awaitable));
    datos.append(area, n);
    if (ec == asio::error::eof) co_return std::pair{asio::error_code{}, std::move(datos)};
    if (ec) co_return std::pair{ec, std::move(datos)};
  }
}

struct Hijo {
  pid_t pid = -1;
  std::optional<Descriptor> entrada, salida, error;
};

// What happens between the start and the child's end; never throws, so that the race's timer decides
// only when this has not finished.
asio::awaitable<Resultado> atender(Hijo& h, const Peticion& p) {
  Resultado r;
  if (h.entrada) {
    auto [ec, n] = co_await asio::async_write(*h.entrada, asio::buffer(*p.entrada), as_tuple(asio::use_awaitable));
    (void)n;
    asio::error_code cierre;
    h.entrada->close(cierre);
    if (ec) {
      r.fin = Fin::FalloDeEs;
      r.tubo_roto = ec == asio::error::broken_pipe;
      r.texto = ec.message();
      co_return r;
    }
  }
  if (h.salida) {
    auto [ec, datos] = co_await leer_hasta(*h.salida, *p.salida + 1);
    r.salida = std::move(datos);
    if (ec) {
      r.fin = Fin::FalloDeEs;
      r.texto = ec.message();
      co_return r;
    }
    if (r.salida.size() > *p.salida) {
      r.fin = Fin::Desbordado;
      co_return r;
    }
  }
  if (h.error) {
    auto [ec, datos] = co_await leer_hasta(*h.error, *p.error);
    r.error = std::move(datos);
  }
  auto estado = co_await esperar_fin(h.pid);
  if (!estado) co_return r;  // cancelled: the limit decides
  r.estado = *estado;
  h.pid = -1;
  r.fin = Fin::Salio;
  co_return r;
}

// Starts the child; its pid, or the system's error number.
std::expected<pid_t, int> iniciar(const Peticion& p, Tubo& entrada, Tubo& salida, Tubo& error) {
  if (p.argv.empty()) return std::unexpected(ENOENT);
  posix_spawn_file_actions_t acciones;
  posix_spawnattr_t atributos;
  posix_spawn_file_actions_init(&acciones);
  posix_spawnattr_init(&atributos);

  auto extremo = [&](int destino, bool hay, int fd, int modo_nulo) {
    if (hay)
      posix_spawn_file_actions_adddup2(&acciones, fd, destino);
    else
      posix_spawn_file_actions_addopen(&acciones, destino, "/dev/null", modo_nulo, 0);
  };
  extremo(STDIN_FILENO, p.entrada.has_value(), entrada.leer, O_RDONLY);
  extremo(STDOUT_FILENO, p.salida.has_value(), salida.escribir, O_WRONLY);
  extremo(STDERR_FILENO, p.error.has_value(), error.escribir, O_WRONLY);
  posix_spawn_file_actions_addclosefrom_np(&acciones, 3);

  sigset_t por_defecto, vacia;
  sigemptyset(&por_defecto);
  sigaddset(&por_defecto, SIGPIPE);
  sigaddset(&por_defecto, SIGXFSZ);
  sigemptyset(&vacia);
  posix_spawnattr_setsigdefault(&atributos, &por_defecto);
  posix_spawnattr_setsigmask(&atributos, &vacia);
  posix_spawnattr_setpgroup(&atributos, 0);
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (const auto& a : p.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int e = posix_spawnp(&pid, argv[0], &acciones, &atributos, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  posix_spawnattr_destroy(&atributos);
  if (e != 0) return std::unexpected(e);
  return pid;
}

// Reaps a child that was left to end by itself.
asio::awaitable<void> recoger_luego(pid_t pid) { (void)co_await esperar_fin(pid); }

// Kills the child's process group (its own, made at the start).
void matar(pid_t pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
}

}  // namespace

asio::awaitable<Resultado> ejecutar(App& app, Peticion p) {
  Resultado r;
  Tubo entrada, salida, error;
  for (auto [hay, tubo] : {std::pair{p.entrada.has_value(), &entrada}, std::pair{p.salida.has_value(), &salida},
                           std::pair{p.error.has_value(), &error}}) {
    if (!hay) continue;
    if (int e = tubo->abrir()) {
      r.fin = Fin::NoIniciado;
      r.texto = texto_de_errno(e);
      co_return r;
    }
  }
  const Instante inicio = app.ahora();
  auto pid = iniciar(p, entrada, salida, error);
  if (!pid) {
    r.fin = Fin::NoIniciado;
    r.texto = texto_de_errno(pid.error());
    co_return r;
  }

  auto ex = co_await asio::this_coro::executor;
  Hijo h;
  h.pid = *pid;
  ::close(Tubo::soltar(entrada.leer));
  ::close(Tubo::soltar(salida.escribir));
  ::close(Tubo::soltar(error.escribir));
  if (p.entrada) h.entrada.emplace(ex, Tubo::soltar(entrada.escribir));
  if (p.salida) h.salida.emplace(ex, Tubo::soltar(salida.leer));
  if (p.error) h.error.emplace(ex, Tubo::soltar(error.leer));

  const Duracion queda =
      std::max(Duracion::zero(), std::chrono::duration_cast<Duracion>(p.limite - (app.ahora() - inicio)));
  auto trabajo = atender(h, p);
  auto plazo = app.dormir(queda);
  auto desenlace = co_await (std::move(trabajo) || std::move(plazo));
  h.entrada.reset();
  h.salida.reset();
  h.error.reset();

  if (desenlace.index() == 1) {
    if (h.pid > 0) {
      matar(h.pid);
      recoger(h.pid);
    }
    r.fin = Fin::Agotado;
    co_return r;
  }
  r = std::move(std::get<0>(desenlace));
  if (h.pid < 0) co_return r;  // reaped
  if (r.fin == Fin::Desbordado) {
    matar(h.pid);
    recoger(h.pid);
    co_return r;
  }
  // A pipe failed: the child is left to end by itself, and reaped when it does.
  app.lanzar(recoger_luego(h.pid));
  co_return r;
}

}  // namespace shell::proceso
