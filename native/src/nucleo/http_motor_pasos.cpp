// The transfer steps: starting, reading, awaiting and releasing a transfer, and the records they keep.
#include "nucleo/http_motor_interno.hpp"

#include "shell/shell.hpp"

#include <cstdio>

namespace kestrova::http {

namespace {

// At most 16 idle easy handles are pooled; devolver_asa cleans up any handle returned beyond that.
constexpr std::size_t kAsasLibres = 16;

}  // namespace

// Adds the transfer and runs the post-call work at once, so the head may already be complete or
// the transfer ended. The head value is 1 if ended and 0 if only the head is complete. Waiters of
// other transfers collected in p are told after unlocking.
std::optional<long> Motor::empezar(const std::shared_ptr<Curso>& c) {
  Pendientes p;
  std::optional<long> listo;
  {
    std::lock_guard l(mutex_);
    c->motor = this;
    // A closed motor ends the transfer without libcurl, so the step is ready at once with value 1.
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

// Between empezar or leer returning nothing and this call, a completion on another runtime thread
// may have produced the outcome. Checking under the mutex catches that case; the waiter is then
// called after unlocking with inmediato set. Otherwise it is stored for tras_llamada.
void Motor::esperar(const std::shared_ptr<Curso>& c, Curso::Espera espera) {
  std::unique_lock l(mutex_);
  // A closed motor never runs another step, so an unready transfer is ended here rather than
  // leaving a waiter that would never be told.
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

// The easy handle's private, header and write data all point at the Curso. leer_mensajes maps a
// finished handle back through activos_, and the callbacks reach the Curso the same way. Either
// failure ends the transfer before it joins the multi handle.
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
    // An explicit size sends a body holding NUL bytes whole. libcurl does not copy POSTFIELDS, so
    // enviado must stay unchanged while the Curso is active.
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
    // Keyed by the same raw pointer stored as CURLINFO_PRIVATE; this entry keeps the Curso alive
    // while libcurl uses it.
    activos_[c.get()] = c;
  }
}

std::optional<long> Motor::leer(const std::shared_ptr<Curso>& c, Sumidero* s) {
  Pendientes p;
  std::optional<long> listo;
  {
    std::lock_guard l(mutex_);
    // Switching to body mode before resuming makes held-back frames go to the sink instead of
    // pausing again.
    c->modo = Curso::Modo::Cuerpo;
    if (cerrando_) {
      c->terminada = true;
      c->resultado = CURLE_ABORTED_BY_CALLBACK;
    } else {
      c->sumidero = s;
      if (c->adelantado) {
        bool sigue = (*s)(*c->adelantado);
        c->adelantado.reset();
        // A refused first frame ends the transfer at once, and the resume below is skipped.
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

// On a closed motor, cerrar has already taken everything. A dropped waiter goes into p.tirar, so
// it is destroyed with p after the mutex is released.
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
  // activos_ may hold the last reference; this one keeps c alive until the erase below is done.
  auto yo = c.shared_from_this();
  quitar(c);
  activos_.erase(&c);
}

// Pooled handles are reused last-in first-out with their options kept. A new handle gets the
// client's shared DNS and TLS cache, HTTPS only, HTTP/1.1, peer and host verification, and the two
// callbacks.
CURL* Motor::tomar_asa() {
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

void Motor::devolver_asa(CURL* e) {
  if (libres_.size() >= kAsasLibres) {
    curl_easy_cleanup(e);
    return;
  }
  // Per-transfer pointers are cleared so a pooled handle holds nothing from its last Curso, and
  // HTTPGET puts the method back to GET for the next request.
  curl_easy_setopt(e, CURLOPT_PRIVATE, nullptr);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  libres_.push_back(e);
}

}  // namespace kestrova::http
