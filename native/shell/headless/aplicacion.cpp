// The headless application: construction, start-up, the main loop, the operations log and its simulated failures.
#include "interno.hpp"

namespace shell::headless {

namespace {
// Points at the most recently constructed application, until that one is destroyed.
std::atomic<Aplicacion*> la_actual{nullptr};
// Set by al_construir, and run by ejecutar once start-up has succeeded.
std::function<void(Aplicacion&)> al_construir_hook;
}  // namespace

void al_construir(std::function<void(Aplicacion&)> hook) { al_construir_hook = std::move(hook); }

// Starts with a fresh step counter at 0.
Aplicacion::Aplicacion(Constructor constructor, Contexto contexto)
    : Aplicacion(std::move(constructor), std::move(contexto), std::make_shared<std::atomic<uint64_t>>(0)) {}

// Its runtime threads run one step at a time, so that `reposar` can count the steps done.
Aplicacion::Aplicacion(Constructor constructor, Contexto contexto, std::shared_ptr<std::atomic<uint64_t>> pasos)
    : App(std::move(constructor), std::move(contexto),
          [pasos](asio::io_context& r) {
            while (const std::size_t n = r.run_one()) pasos->fetch_add(n);
          }),
      pasos_(std::move(pasos)),
      hilo_principal_(std::this_thread::get_id()),
      base_(Instante{} + std::chrono::hours(24 * 365)) {
  // The newest instance replaces any earlier one as current.
  la_actual = this;
}

Aplicacion::~Aplicacion() {
  // Runtime tasks may be waiting on the main thread: keep serving it while the runtime stops.
  std::atomic<bool> detenido{false};
  // The runtime stops on another thread, while this one keeps running posted tasks every
  // millisecond. Without this, runtime tasks waiting on the main thread would never finish.
  std::thread t([&] {
    detener_runtime();
    detenido = true;
  });
  while (!detenido) {
    bombear();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.join();
  // Runs anything posted during the final moments of the shutdown.
  bombear();
  Aplicacion* yo = this;
  // Clears the current pointer only if it still names this instance, so a newer application stays
  // current.
  la_actual.compare_exchange_strong(yo, nullptr);
}

Aplicacion* Aplicacion::actual() { return la_actual; }

Res<> Aplicacion::iniciar() {
  // Windows are created in order. The first failure is returned and windows made before it remain.
  // Preparar runs only after all of them succeed.
  for (const auto& v : contexto().ventanas) {
    auto r = hacer_crear_ventana(v);
    if (!r) return r;
  }
  preparar();
  return {};
}

// ---- main loop

bool Aplicacion::en_hilo_principal() const { return std::this_thread::get_id() == hilo_principal_; }

void Aplicacion::publicar(std::function<void()> f) {
  {
    std::lock_guard lock(cola_mutex_);
    cola_.push_back(std::move(f));
    // Counts every post, including ones already run.
    ++publicados_;
  }
  cola_cv_.notify_all();
}

uint64_t Aplicacion::publicados() const {
  std::lock_guard lock(cola_mutex_);
  return publicados_;
}

// Each task runs outside the lock, so a task may post more. Those later tasks run in the same
// call, and the return value counts them all.
int Aplicacion::bombear() {
  int n = 0;
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard lock(cola_mutex_);
      if (cola_.empty()) return n;
      f = std::move(cola_.front());
      cola_.pop_front();
    }
    f();
    ++n;
  }
}

int Aplicacion::bucle() {
  for (;;) {
    std::function<void()> f;
    {
      std::unique_lock lock(cola_mutex_);
      // Sleeps until a task arrives or the application is ended.
      cola_cv_.wait(lock, [&] { return !cola_.empty() || terminada_; });
      if (cola_.empty()) return estado_salida_;
      f = std::move(cola_.front());
      cola_.pop_front();
    }
    f();
    // After hacer_salir, the loop returns without running tasks still queued.
    if (terminada_) return estado_salida_;
  }
}

// Pumps, then checks listo, then waits up to 2 ms for new posts, so listo is re-tested at least
// about every 2 ms. The deadline is checked after listo: with a limit of 0 the queue is pumped and
// listo tested once.
bool Aplicacion::esperar(const std::function<bool()>& listo, std::chrono::milliseconds limite) {
  const auto fin = Reloj::now() + limite;
  for (;;) {
    bombear();
    if (listo()) return true;
    if (Reloj::now() >= fin) return false;
    std::unique_lock lock(cola_mutex_);
    cola_cv_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !cola_.empty(); });
  }
}

// ---- log

void Aplicacion::al_registrar(Oyente oyente) {
  std::lock_guard lock(registro_mutex_);
  oyente_ = std::move(oyente);
}

std::vector<Json> Aplicacion::registro() const {
  std::lock_guard lock(registro_mutex_);
  return registro_;
}

void Aplicacion::limpiar_registro() {
  std::lock_guard lock(registro_mutex_);
  registro_.clear();
}

void Aplicacion::anotar(Json op) {
  std::lock_guard lock(registro_mutex_);
  // The listener is called under the log lock, before the entry is stored.
  if (oyente_) oyente_(op);
  registro_.push_back(std::move(op));
}

void Aplicacion::fallar(const std::string& op, const std::string& texto) {
  // Fallos_ is only written on the main thread, and fallo_simulado reads it without a lock. An
  // empty text removes the simulated failure for op.
  en_principal([this, op, texto] {
    if (texto.empty())
      fallos_.erase(op);
    else
      fallos_[op] = texto;
  });
}

Res<> Aplicacion::fallo_simulado(const std::string& op) {
  auto i = fallos_.find(op);
  if (i == fallos_.end()) return {};
  // An operation with a stored text fails with exactly that text.
  return std::unexpected(Error{i->second});
}

void Aplicacion::hacer_salir(int estado) {
  // Only the first call runs al_salir_ and sets the exit status. Calling hacer_salir(3) and then
  // hacer_salir(0) leaves 3.
  if (al_salir_ && !terminada_) al_salir_();
  {
    std::lock_guard lock(cola_mutex_);
    if (!terminada_) estado_salida_ = estado;
    terminada_ = true;
  }
  // Wakes bucle so it can return the status.
  cola_cv_.notify_all();
}

}  // namespace shell::headless

namespace shell {

Res<int> ejecutar(Constructor constructor, Contexto contexto) {
  headless::Aplicacion app(std::move(constructor), std::move(contexto));
  // A start-up error is returned before the hook or the loop runs.
  if (auto r = app.iniciar(); !r) return std::unexpected(r.error());
  if (headless::al_construir_hook) headless::al_construir_hook(app);
  // The result is the status passed to the first hacer_salir.
  return app.bucle();
}

}  // namespace shell
