// Waiting primitives of the runtime that do not belong to an executor: an asynchronous mutex and a
// notification that wakes every task waiting at the moment it is raised.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace base {

namespace detalle {
using Canal = asio::experimental::concurrent_channel<void(asio::error_code, int)>;
}

// A mutex that may be held across a co_await; waiters are served in order. Not cancellable.
class MutexAsincrono {
 public:
  class Guardia {
   public:
    explicit Guardia(MutexAsincrono* m) : m_(m) {}
    Guardia(Guardia&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Guardia& operator=(Guardia&&) = delete;
    ~Guardia() {
      if (m_) m_->liberar();
    }

   private:
    MutexAsincrono* m_;
  };

  // The guard when the mutex is free now; nothing, without waiting, when it is held.
  std::optional<Guardia> intentar() {
    std::lock_guard lock(m_);
    if (tomado_) return std::nullopt;
    tomado_ = true;
    return Guardia(this);
  }

  asio::awaitable<Guardia> bloquear() {
    std::shared_ptr<detalle::Canal> canal;
    {
      std::lock_guard lock(m_);
      if (!tomado_) {
        tomado_ = true;
        co_return Guardia(this);
      }
      canal = std::make_shared<detalle::Canal>(co_await asio::this_coro::executor, 1);
      esperando_.push_back(canal);
    }
    (void)co_await canal->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    co_return Guardia(this);
  }

 private:
  void liberar() {
    std::shared_ptr<detalle::Canal> siguiente;
    {
      std::lock_guard lock(m_);
      if (esperando_.empty()) {
        tomado_ = false;
        return;
      }
      siguiente = std::move(esperando_.front());
      esperando_.pop_front();
    }
    siguiente->try_send(asio::error_code{}, 0);  // ownership passes to that waiter
  }

  std::mutex m_;
  bool tomado_ = false;
  std::deque<std::shared_ptr<detalle::Canal>> esperando_;
};

// Wakes the tasks waiting at the moment it is raised; nothing is remembered for later waiters.
// `esperar` is cancellable (for example as the branch of a race) and never throws.
class Notificacion {
 public:
  asio::awaitable<void> esperar() {
    auto canal = std::make_shared<detalle::Canal>(co_await asio::this_coro::executor, 1);
    {
      std::lock_guard lock(m_);
      esperando_.push_back(canal);
    }
    (void)co_await canal->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    std::lock_guard lock(m_);
    std::erase(esperando_, canal);
  }

  void notificar_a_todos() {
    std::vector<std::shared_ptr<detalle::Canal>> a_despertar;
    {
      std::lock_guard lock(m_);
      a_despertar.swap(esperando_);
    }
    for (auto& c : a_despertar) c->try_send(asio::error_code{}, 0);
  }

  std::size_t esperando() {
    std::lock_guard lock(m_);
    return esperando_.size();
  }

 private:
  std::mutex m_;
  std::vector<std::shared_ptr<detalle::Canal>> esperando_;
};

}  // namespace base
