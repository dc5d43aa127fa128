// The virtual clock: time moves only when a test tells it to, firing the timers that fall due.
#include "headless.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>

namespace shell::headless {

struct Aplicacion::Temporizador {
  explicit Temporizador(const asio::any_io_executor& ex) : canal(ex, 1) {}
  asio::experimental::concurrent_channel<void(asio::error_code, int)> canal;
  std::atomic<bool> reanudado{false};
};

// ---- time

Instante Aplicacion::ahora() {
  std::lock_guard lock(reloj_mutex_);
  return base_ + desplazamiento_;
}

asio::awaitable<void> Aplicacion::dormir(Duracion d) {
  if (d <= Duracion::zero()) co_return;
  auto ex = co_await asio::this_coro::executor;
  auto t = std::make_shared<Temporizador>(ex);
  {
    std::lock_guard lock(reloj_mutex_);
    temporizadores_.emplace(base_ + desplazamiento_ + d, t);
  }
  auto [ec, v] = co_await t->canal.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  (void)v;
  if (ec) {
    std::lock_guard lock(reloj_mutex_);
    for (auto i = temporizadores_.begin(); i != temporizadores_.end(); ++i) {
      if (i->second == t) {
        temporizadores_.erase(i);
        break;
      }
    }
  }
  t->reanudado = true;
}

// Serves the main thread until every task started just before has reached its next wait: by evidence when
// the runtime comes to rest, else once the main thread has been idle for a short while.
void Aplicacion::asentar() {
  if (reposar(std::chrono::seconds(1))) return;
  auto quieto = Reloj::now() + std::chrono::milliseconds(15);
  while (Reloj::now() < quieto) {
    if (bombear() > 0) quieto = Reloj::now() + std::chrono::milliseconds(15);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::optional<uint64_t> Aplicacion::ronda_del_runtime(const std::function<void()>& servir,
                                                      std::chrono::milliseconds limite) {
  struct Ronda {
    std::mutex m;
    std::condition_variable cv;
    int llegados = 0;
    bool soltar = false;
  };
  auto r = std::make_shared<Ronda>();
  for (int i = 0; i < kHilosDelRuntime; ++i)
    asio::post(ejecutor(), [r] {
      std::unique_lock l(r->m);
      ++r->llegados;
      r->cv.notify_all();
      r->cv.wait(l, [&] { return r->soltar; });
    });
  const auto fin = std::chrono::steady_clock::now() + limite;
  std::optional<uint64_t> pasos;
  for (;;) {
    if (servir) servir();
    std::unique_lock l(r->m);
    if (r->cv.wait_for(l, std::chrono::milliseconds(1), [&] { return r->llegados == kHilosDelRuntime; })) {
      pasos = pasos_->load();
      break;
    }
    if (std::chrono::steady_clock::now() >= fin) break;
  }
  {
    std::lock_guard l(r->m);
    r->soltar = true;
  }
  r->cv.notify_all();
  return pasos;
}

bool Aplicacion::reposar(std::chrono::milliseconds limite) {
  const auto fin = Reloj::now() + limite;
  std::optional<uint64_t> anterior;
  bool sin_bloqueantes = false;
  while (Reloj::now() < fin) {
    int servidos = bombear();
    const auto restante = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Reloj::now());
    const auto pasos = ronda_del_runtime([&] { servidos += bombear(); }, restante);
    if (!pasos) return false;
    // Between two rounds only the first round's own steps ran and the main thread had nothing to do, and
    // no blocking job was under way after the first round (one that ended since then is a step counted).
    bool vacia;
    {
      std::lock_guard lock(cola_mutex_);
      vacia = cola_.empty();
    }
    if (anterior && *pasos - *anterior == kHilosDelRuntime && servidos == 0 && vacia && sin_bloqueantes) return true;
    anterior = pasos;
    sin_bloqueantes = bloqueantes_en_curso() == 0;
  }
  return false;
}

std::size_t Aplicacion::temporizadores() {
  std::lock_guard lock(reloj_mutex_);
  return temporizadores_.size();
}

void Aplicacion::avanzar(std::chrono::milliseconds d) {
  asentar();
  Duracion objetivo;
  {
    std::lock_guard lock(reloj_mutex_);
    objetivo = desplazamiento_ + d;
  }
  for (;;) {
    std::shared_ptr<Temporizador> t;
    {
      std::lock_guard lock(reloj_mutex_);
      auto i = temporizadores_.begin();
      if (i == temporizadores_.end() || i->first > base_ + objetivo) break;
      desplazamiento_ = std::max(desplazamiento_, std::chrono::duration_cast<Duracion>(i->first - base_));
      t = i->second;
      temporizadores_.erase(i);
    }
    t->canal.try_send(asio::error_code{}, 0);
    // Let the woken task run up to its next wait, serving the main thread meanwhile.
    esperar([&] { return t->reanudado.load(); }, std::chrono::seconds(5));
    asentar();
  }
  std::lock_guard lock(reloj_mutex_);
  desplazamiento_ = std::max(desplazamiento_, objetivo);
}

}  // namespace shell::headless
