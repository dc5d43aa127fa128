// The session: sign-in through the system browser with its loopback receiver, the token endpoint and
// identity token, the active session and its renewal, and the lock at opening's commands.
#pragma once

#include "error.hpp"
#include "lib.hpp"
#include "shell/sincro.hpp"
#include "shell/url.hpp"

#include <asio/ip/tcp.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kestrova {

struct Persona {
  std::string email;
  std::optional<std::string> nombre;
  Json json() const;
  bool operator==(const Persona&) const = default;
};

// The active session.
struct Activa {
  Persona persona;
  std::string access_token;
  shell::Instante caduca;
};

// The token endpoint's answer.
struct Tokens {
  std::string id_token;
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<uint64_t> expires_in;
};

// The texts of the page that the loopback receiver shows in the browser.
struct TextosDeVuelta {
  std::string titulo;
  std::string cuerpo;
  std::string error;
};

struct Sesion {
  // The active session, behind an asynchronous mutex.
  shell::MutexAsincrono activa_mutex;
  std::optional<Activa> activa;
  // Raised by `cancelar_login`; wakes every sign-in waiting at that moment.
  shell::Notificacion cancelacion;
  // The slot through which sign-in callback links would reach a waiting sign-in.
  std::mutex vuelta_mutex;
  std::function<void(const std::string&)> vuelta;
  // True once a session was activated in this process; never reset.
  std::atomic<bool> activada{false};
  // Renewals run one at a time; a caller that finds one running waits for it and takes its outcome.
  shell::MutexAsincrono renovacion_mutex;
  std::atomic<uint64_t> renovaciones{0};
  std::optional<Resultado<std::optional<Persona>>> ultima_renovacion;  // under renovacion_mutex

  // Takes a URL that is a sign-in callback and ignores the rest.
  static void recibir_enlace(shell::App& app, const std::string& url);
};

namespace sesion {

// ---- loopback receiver
std::string escapar(std::string_view texto);
std::string pagina(std::string_view titulo, std::string_view cuerpo);
// The whole answer: status line, the four headers, the body.
std::string respuesta_http(std::string_view estado, std::string_view cuerpo);
// Serves connections one at a time until one carries the expected state; the code or `Cancelado`/`Interno`.
// `limite_lectura` bounds each single read (10 s).
asio::awaitable<Resultado<std::string>> esperar(shell::App& app, asio::ip::tcp::acceptor& escucha, std::string estado,
                                                TextosDeVuelta textos,
                                                shell::Duracion limite_lectura = std::chrono::seconds(10));

// ---- sign-in values
// n random bytes from a CSPRNG, base64url without padding.
std::string aleatorio(std::size_t n);
std::string base64url(std::string_view bytes);
std::expected<std::string, std::string> decodificar_base64url(std::string_view texto);
// base64url(SHA-256(verifier)).
std::string desafio(std::string_view verificador);
Resultado<std::string> url_de_autorizacion(std::string_view base, std::string_view redirect_uri, std::string_view state,
                                           std::string_view nonce, std::string_view challenge, bool otra_cuenta);

// ---- token endpoint and identity token
// A token endpoint answer; the reader's text when it is not a `Tokens` object.
std::expected<Tokens, std::string> leer_tokens(std::string_view cuerpo);
Resultado<Json> reclamaciones(std::string_view id_token);
Resultado<Persona> persona_de(std::string_view id_token);

std::vector<Fila> filas();

}  // namespace sesion
}  // namespace kestrova
