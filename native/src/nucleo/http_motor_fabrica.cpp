// Where engines come from: the client's shared libcurl state, and one motor per client and runtime.
#include "nucleo/http_motor_interno.hpp"

#include <asio/execution_context.hpp>

namespace kestrova::http {

namespace {

void bloquear(CURL*, curl_lock_data d, curl_lock_access, void* yo) {
  static_cast<Cliente::Interior*>(yo)->candados[static_cast<std::size_t>(d)].lock();
}
void desbloquear(CURL*, curl_lock_data d, void* yo) {
  static_cast<Cliente::Interior*>(yo)->candados[static_cast<std::size_t>(d)].unlock();
}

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

}  // namespace kestrova::http
