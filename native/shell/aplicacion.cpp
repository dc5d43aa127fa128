// The application handle: its construction, the runtime, managed state by type, the main thread and the
// program's callbacks.
#include "estados.hpp"
#include "shell.hpp"

#include <asio/strand.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace shell {

void fatal(std::string_view mensaje) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(mensaje.size()), mensaje.data());
  std::fflush(stderr);
  std::_Exit(101);
}

App::App(Constructor&& c, Contexto&& contexto, HiloDelRuntime hilo)
    : contexto_(std::move(contexto)),
      carpetas_(resolver_carpetas(contexto_.paquete.identificador)),
      servicios_(std::move(c.servicios_)),
      al_segundo_arranque_(std::move(c.al_segundo_arranque_)),
      al_recibir_enlaces_(std::move(c.al_recibir_enlaces_)),
      estados_(std::move(c.estados_)),
      manejador_(std::move(c.manejador_)),
      preparacion_(std::move(c.preparacion_)),
      bloqueo_(4) {
  if (!estados_) estados_ = std::make_unique<detalle::Estados>();
  // A write into a pipe whose reader has ended (a child tool), or past the file size limit, is an error to
  // answer, not the process's end; children get the defaults back (shell/proceso.cpp).
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  if (!hilo) hilo = [](asio::io_context& r) { r.run(); };
  for (int i = 0; i < kHilosDelRuntime; ++i) hilos_del_runtime_.emplace_back([this, hilo] { hilo(runtime_); });
}

App::~App() { detener_runtime(); }

void App::detener_runtime() {
  runtime_activo_.reset();
  runtime_.stop();
  for (auto& h : hilos_del_runtime_)
    if (h.joinable()) h.join();
  bloqueo_.stop();
  bloqueo_.join();
}

void* App::buscar_estado(std::type_index tipo, const char* nombre) {
  void* p = estados_->buscar(tipo);
  if (!p) fatal(std::string("managed state not registered: ") + nombre);
  return p;
}

void App::lanzar(asio::awaitable<void> tarea) {
  // Each task on a strand of its own: the branches of a race inside it never run at the same time.
  asio::co_spawn(asio::make_strand(runtime_), std::move(tarea), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      fatal(std::string("task failed: ") + ex.what());
    } catch (...) {
      fatal("task failed");
    }
  });
}

void App::en_principal(std::function<void()> f) {
  if (en_hilo_principal())
    f();
  else
    publicar(std::move(f));
}

Res<> App::en_principal_res(std::function<Res<>()> f) {
  if (en_hilo_principal()) return f();
  try {
    return en_principal_esperando<Res<>>(std::move(f));
  } catch (const std::future_error&) {
    return std::unexpected(Error{"the main loop has ended"});
  }
}

void App::preparar() {
  if (preparacion_) preparacion_(*this);
}

void App::segundo_arranque(std::vector<std::string> args, std::string cwd) {
  if (al_segundo_arranque_) al_segundo_arranque_(*this, std::move(args), std::move(cwd));
}

void App::recibir_enlaces(std::vector<std::string> urls) {
  if (al_recibir_enlaces_) al_recibir_enlaces_(*this, std::move(urls));
}

}  // namespace shell
