// The engine's loop: libcurl's multi handle driven by the runtime's reactor and a steady timer, until it closes.
#include "nucleo/http_motor_interno.hpp"

#include <asio/post.hpp>

#include <algorithm>
#include <cstdio>

namespace kestrova::http {

Motor::Motor(asio::any_io_executor ex, std::shared_ptr<Cliente::Interior> cliente)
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

Motor::~Motor() { cerrar(); }

int Motor::al_socket(CURL*, curl_socket_t s, int que, void* yo, void*) {
  auto& m = *static_cast<Motor*>(yo);
  if (!m.cerrando_) m.vigilar(s, que);
  return 0;
}

int Motor::al_reloj(CURLM*, long ms, void* yo) {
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

}  // namespace kestrova::http
