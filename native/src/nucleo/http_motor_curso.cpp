// One transfer's course: its head and body as libcurl hands them over, and the coroutine side that awaits them.
#include "nucleo/http_motor_interno.hpp"

#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace kestrova::http {

namespace {

// Strips spaces and tabs from the front, and also CR and LF from the back, so "  Content-Length:
// 12\r\n" becomes "Content-Length: 12"; the name and value are trimmed again after the colon
// split.
std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// libcurl calls this once per header line, with the Curso as user data; returning n accepts the
// line, and returning 0 (a non-digit status code) makes libcurl fail the transfer.
size_t Curso::al_recibir_cabecera(char* datos, size_t, size_t n, void* yo) {
  auto& t = *static_cast<Curso*>(yo);
  // Once the head is complete, later lines are accepted but not recorded, so the status and
  // headers the head waiter saw stay fixed.
  if (t.cabecera_completa) return n;  // trailers
  std::string_view linea(datos, n);
  if (linea.starts_with("HTTP/")) {
    t.cabeceras.clear();
    t.estado = 0;
    auto esp = linea.find(' ');
    // Needs a space and three characters after it: "HTTP/1.1 204 No Content" has the space at 8
    // and digits at 9 to 11, giving 204. A shorter line leaves estado at 0.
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
  // A blank line ends a head, but only a final one (status 200 or more) completes it; after a "100
  // Continue" head the next status line starts the list afresh.
  if (limpia.empty()) {
    if (t.estado >= 200) t.fin_de_cabecera();
    return n;
  }
  auto dp = limpia.find(':');
  // Lines without a colon are accepted and dropped.
  if (dp == std::string_view::npos) return n;
  t.cabeceras.emplace_back(std::string(recortar(limpia.substr(0, dp))), std::string(recortar(limpia.substr(dp + 1))));
  return n;
}

// In head mode the first frame is stored and any later one pauses the transfer. libcurl keeps that
// frame until leer resumes it. In body mode, a missing sink or a refused frame returns 0.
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

// The first non-empty Content-Length of at most 19 digits becomes the length ("1234" gives 1234;
// "12a" or 20 digits give none). Any Transfer-Encoding header leaves it unset.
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
  // Runs inside a multi call under the mutex, so the transfer is only queued; tras_llamada tells
  // the waiter after the mutex is released.
  if (espera) motor->avisar(*this);
}

// Until suelta is set the transfer may still be in the multi handle, so soltar removes it and
// drops its waiter.
Transferencia::~Transferencia() {
  if (!suelta) motor->soltar(curso);
}

asio::awaitable<bool> lanzar(std::shared_ptr<Motor> motor, std::shared_ptr<Curso> c) {
  if (auto listo = motor->empezar(c)) co_return *listo != 0;
  auto inicio = [motor, c](auto manejador) mutable {
    auto destino = asio::get_associated_executor(manejador, motor->ejecutor);
    // inmediato means esperar is calling from inside the initiation, so the resume is posted.
    // Otherwise dispatch may resume at once on destino.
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
  // Already ended with the head: only the stored frame may remain, and it goes straight to the
  // sink.
  if (t.suelta) {
    if (c.adelantado) {
      bool sigue = s(*c.adelantado);
      c.adelantado.reset();
      if (!sigue) co_return CURLE_WRITE_ERROR;
    }
    co_return c.resultado;
  }
  if (!t.motor->abierto()) co_return CURLE_ABORTED_BY_CALLBACK;
  // leer returns a value only once the transfer has ended and left the multi handle, so this side
  // now owns it.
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
