// The loopback receiver: the local HTTP server that takes the browser's sign-in callback.
#include "acceso/sesion.hpp"

#include "nucleo/soporte.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/channel.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>

#include <map>
#include <set>

namespace kestrova::sesion {

using namespace asio::experimental::awaitable_operators;
using asio::experimental::as_tuple;

// Replaces the four characters `&`, `<`, `>` and `"` with entities so the text can sit in element
// content or a double-quoted attribute.
std::string escapar(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  for (char c : texto) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r.push_back(c);
    }
  }
  return r;
}

// The escaped title is used twice, in `<title>` and in `<h1>`, and the body text is escaped as
// well.
std::string pagina(std::string_view titulo, std::string_view cuerpo) {
  const std::string t = escapar(titulo);
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + t +
         "</title><meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"></head><body "
         "style=\"font-family:system-ui,sans-serif;display:grid;place-items:center;min-height:90vh;margin:0\"><div "
         "style=\"text-align:center;max-width:28rem;padding:1rem\"><h1 style=\"font-size:1.4rem\">" +
         t + "</h1><p style=\"color:#555\">" + escapar(cuerpo) + "</p></div></body></html>";
}

// Content-Length is the byte size of `cuerpo`; `Connection: close` matches `responder` shutting
// the socket down after this one answer.
std::string respuesta_http(std::string_view estado, std::string_view cuerpo) {
  return "HTTP/1.1 " + std::string(estado) +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(cuerpo.size()) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + std::string(cuerpo);
}

namespace {

// Writes the whole answer, then shuts the sending side; failures are dropped.
asio::awaitable<void> responder(asio::ip::tcp::socket& conexion, std::string_view estado, std::string_view cuerpo) {
  const std::string texto = respuesta_http(estado, cuerpo);
  (void)co_await asio::async_write(conexion, asio::buffer(texto), as_tuple(asio::use_awaitable));
  asio::error_code ec;
  conexion.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  conexion.close(ec);
}

// Reads into `lector` until it holds the request head, the stream ends or a read fails.
asio::awaitable<void> leer_peticion(asio::ip::tcp::socket& conexion, LectorDePeticion& lector) {
  // The buffer is `kLectura` bytes, which is also the most `tomar` keeps from one chunk.
  char area[LectorDePeticion::kLectura];
  while (!lector.completa()) {
    auto [ec, n] = co_await conexion.async_read_some(asio::buffer(area), as_tuple(asio::use_awaitable));
    // End of stream or an error stops reading, and the caller then classifies whatever partial
    // head has arrived.
    if (ec || n == 0) break;
    lector.tomar(std::string_view(area, n));
  }
}

}  // namespace

// Classifies a callback request from its first line, after re-encoding the head as UTF-8. Checks
// run in this order: target URL, then method and path, then state, then an `error` parameter, then
// `code`. For example, "GET /callback?state=s&code=abc HTTP/1.1" with estado "s" gives Codigo
// "abc".
Vuelta leer_vuelta(std::string_view cabeza, std::string_view estado) {
  const std::string texto = soporte::codificar(soporte::decodificar(cabeza));
  std::string linea = texto.substr(0, texto.find('\n'));
  // The trailing CR is dropped only when a newline was found, so a head cut off before its first
  // newline keeps its last character.
  if (!linea.empty() && linea.back() == '\r' && texto.find('\n') != std::string::npos) linea.pop_back();

  std::vector<std::string> palabras;
  {
    std::size_t i = 0;
    auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    // At most two words are taken, the method and the target; the HTTP version is never read.
    while (i < linea.size() && palabras.size() < 2) {
      while (i < linea.size() && blanco(linea[i])) ++i;
      std::size_t j = i;
      while (j < linea.size() && !blanco(linea[j])) ++j;
      if (j > i) palabras.push_back(linea.substr(i, j - i));
      i = j;
    }
  }
  const std::string metodo = palabras.size() > 0 ? palabras[0] : "";
  const std::string objetivo = palabras.size() > 1 ? palabras[1] : "";

  auto url = base::url::analizar("http://127.0.0.1" + objetivo);
  if (!url) return {Vuelta::Tipo::MalFormada, {}};
  if (metodo != "GET" || url->ruta != "/callback") return {Vuelta::Tipo::NoEncontrada, {}};
  std::map<std::string, std::string> pares;
  if (url->consulta)
    for (auto& [k, v] : base::url::pares(*url->consulta)) pares[k] = v;
  auto e = pares.find("state");
  // State is checked before `error` and `code`, so a callback carrying another state can never end
  // this wait.
  if (e == pares.end() || e->second != estado) return {Vuelta::Tipo::OtroEstado, {}};
  if (pares.count("error")) return {Vuelta::Tipo::Error, {}};
  auto c = pares.find("code");
  // A `code` that is present but empty counts as missing.
  if (c != pares.end() && !c->second.empty()) return {Vuelta::Tipo::Codigo, c->second};
  return {Vuelta::Tipo::SinCodigo, {}};
}

namespace {

// This is the capacity of `en_curso`, so at most this many connections are served at once.
constexpr std::size_t kConexionesALaVez = 16;

// What the wait shares with the connections it serves, all on one strand: the open connections, one
// message per connection being served (a full channel holds the next accept back), and the outcome.
struct Recepcion {
  using Canal = asio::experimental::channel<void(asio::error_code, int)>;
  // Both channels run on the strand. `fin` buffers one message, so `acabar`'s try_send lands even
  // before anyone is receiving.
  Recepcion(asio::strand<asio::any_io_executor> h, std::string e, TextosDeVuelta t)
      : hebra(h), estado(std::move(e)), textos(std::move(t)), en_curso(h, kConexionesALaVez), fin(h, 1) {}

  asio::strand<asio::any_io_executor> hebra;
  std::string estado;
  TextosDeVuelta textos;
  std::set<std::shared_ptr<asio::ip::tcp::socket>> abiertas;
  Canal en_curso;
  Canal fin;
  std::optional<Resultado<std::string>> resultado;
  bool terminada = false;

  // Only the first outcome is kept, and later calls return early.
  void acabar(Resultado<std::string> r) {
    if (resultado) return;
    resultado = std::move(r);
    fin.try_send(asio::error_code{}, 0);
  }
};

// Reads one connection for at most `limite` in all, answers it, and frees its place.
asio::awaitable<void> atender(shell::App& app, std::shared_ptr<Recepcion> r,
                              std::shared_ptr<asio::ip::tcp::socket> conexion, shell::Duracion limite) {
  LectorDePeticion lector;
  (void)co_await (leer_peticion(*conexion, lector) || app.dormir(limite));
  // Once `servir` has ended, nothing is answered and the connection is only closed.
  if (!r->terminada) {
    const Vuelta v = leer_vuelta(lector.texto(), r->estado);
    switch (v.tipo) {
      case Vuelta::Tipo::MalFormada:
      case Vuelta::Tipo::OtroEstado: co_await responder(*conexion, "400 Bad Request", ""); break;
      case Vuelta::Tipo::NoEncontrada: co_await responder(*conexion, "404 Not Found", ""); break;
      case Vuelta::Tipo::Codigo: {
        const std::string hecho = pagina(r->textos.titulo, r->textos.cuerpo);
        co_await responder(*conexion, "200 OK", hecho);
        // The outcome is recorded only after the page has been written, so the browser has its
        // answer before the wait ends and closes what is still open.
        r->acabar(v.codigo);
        break;
      }
      case Vuelta::Tipo::Error:
      case Vuelta::Tipo::SinCodigo: {
        const std::string error = pagina(r->textos.error, "");
        co_await responder(*conexion, "200 OK", error);
        // A callback with `error`, or with no code, ends the wait as cancelled.
        r->acabar(fallo(AppError::cancelado()));
        break;
      }
    }
  }
  asio::error_code ec;
  conexion->close(ec);
  r->abiertas.erase(conexion);
  // Removes one message from `en_curso`, which frees the place `aceptar` reserved for this
  // connection.
  r->en_curso.try_receive([](asio::error_code, int) {});
}

// Accepts while there is a place; a failure of the listener is the outcome.
asio::awaitable<Resultado<std::string>> aceptar(shell::App& app, asio::ip::tcp::acceptor& escucha,
                                                std::shared_ptr<Recepcion> r, shell::Duracion limite) {
  for (;;) {
    // Reserves a place before accepting: with 16 connections in flight the send waits until an
    // `atender` frees one, and a channel error ends the wait.
    auto [lugar] = co_await r->en_curso.async_send(asio::error_code{}, 0, as_tuple(asio::use_awaitable));
    if (lugar) co_return fallo(AppError::interno(lugar.message()));
    auto [ec, conexion] = co_await escucha.async_accept(r->hebra, as_tuple(asio::use_awaitable));
    // A would-block or try-again result returns the reserved place and accepts again.
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      r->en_curso.try_receive([](asio::error_code, int) {});
      continue;
    }
    if (ec) co_return fallo(AppError::interno(ec.message()));
    auto abierta = std::make_shared<asio::ip::tcp::socket>(std::move(conexion));
    r->abiertas.insert(abierta);
    // Spawned detached on the same strand, so `Recepcion` is shared without locks; the shared_ptr
    // keeps it alive for as long as any connection runs.
    asio::co_spawn(r->hebra, atender(app, r, abierta, limite), asio::detached);
  }
}

// On the strand: accepts and serves until a connection brings the outcome. However it ends, the
// connections still open are closed unanswered.
asio::awaitable<Resultado<std::string>> servir(shell::App& app, asio::ip::tcp::acceptor& escucha,
                                               std::shared_ptr<Recepcion> r, shell::Duracion limite) {
  // The destructor runs however `servir` finishes. It sets `terminada` so connections still
  // running answer nothing, and it closes every socket still open.
  struct Cierre {
    Recepcion& r;
    ~Cierre() {
      r.terminada = true;
      asio::error_code ec;
      for (const auto& c : r.abiertas) c->close(ec);
    }
  } cierre{*r};
  auto aceptadas = aceptar(app, escucha, r, limite);
  auto terminada = r->fin.async_receive(as_tuple(asio::use_awaitable));
  // `aceptar` only returns on a failure, and the `fin` receive completes when `acabar` sends;
  // index 0 means the listener's failure came first.
  auto desenlace = co_await (std::move(aceptadas) || std::move(terminada));
  if (desenlace.index() == 0) co_return std::move(std::get<0>(desenlace));
  if (r->resultado) co_return std::move(*r->resultado);
  // If `fin` completes with no outcome stored, the wait is reported as cancelled.
  co_return fallo(AppError::cancelado());
}

}  // namespace

bool LectorDePeticion::completa() const {
  // The head counts as complete at the blank line that ends it, or once the buffer reaches
  // `kTope`, whichever comes first.
  return buffer_.size() >= kTope || (buffer_.size() >= 4 && buffer_.find("\r\n\r\n") != std::string::npos);
}

// Each chunk is cut to `kLectura` bytes before it is appended.
void LectorDePeticion::tomar(std::string_view trozo) { buffer_.append(trozo.substr(0, kLectura)); }

// Makes a strand from the caller's executor, runs `servir` on it and awaits the code or failure.
// `escucha` is held by reference, so it must outlive this await.
asio::awaitable<Resultado<std::string>> esperar(shell::App& app, asio::ip::tcp::acceptor& escucha, std::string estado,
                                                TextosDeVuelta textos, shell::Duracion limite_conexion) {
  auto hebra = asio::make_strand(co_await asio::this_coro::executor);
  auto r = std::make_shared<Recepcion>(hebra, std::move(estado), std::move(textos));
  auto servicio = servir(app, escucha, std::move(r), limite_conexion);
  co_return co_await asio::co_spawn(hebra, std::move(servicio), asio::use_awaitable);
}

}  // namespace kestrova::sesion
