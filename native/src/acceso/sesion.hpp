// The session: sign-in through the system browser with its loopback receiver, the token endpoint and
// identity token, the active session and its renewal, and the lock at opening's commands.
#pragma once

#include "base/sincro.hpp"
#include "base/url.hpp"
#include "nucleo/comandos.hpp"
#include "nucleo/error.hpp"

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
// The person's JSON, or null for none.
Json persona_o_null(const std::optional<Persona>& p);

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
  base::MutexAsincrono activa_mutex;
  std::optional<Activa> activa;
  // Raised by `cancelar_login`; wakes every sign-in waiting at that moment.
  base::Notificacion cancelacion;
  // The slot through which sign-in callback links would reach a waiting sign-in. Nothing puts a sender in
  // it here (sign-ins complete through the loopback receiver), so `recibir_enlace` finds it empty.
  std::mutex vuelta_mutex;
  std::function<void(const std::string&)> vuelta;
  // True once a session was activated in this process; never reset.
  std::atomic<bool> activada{false};
  // Renewals run one at a time; a caller that finds one running waits for it and takes its outcome.
  base::MutexAsincrono renovacion_mutex;
  std::atomic<uint64_t> renovaciones{0};
  std::optional<Resultado<std::optional<Persona>>> ultima_renovacion;  // under renovacion_mutex
  // Orders the stored refresh token's writes, and a renewal's read of it, against local sign-outs and
  // sign-ins. `relevos` counts the sign-outs and the sign-ins: a renewal that one of them overtook neither
  // stores, deletes nor activates anything.
  base::MutexAsincrono refresco_mutex;
  std::atomic<uint64_t> relevos{0};

  // Takes a URL that is a sign-in callback and ignores the rest.
  static void recibir_enlace(shell::App& app, const std::string& url);
};

template <>
struct Decodificar<TextosDeVuelta> {
  static std::expected<TextosDeVuelta, std::string> desde(const Json& v);
};

namespace sesion {

// ---- the session
// Stores the tokens and makes them the active session. Without `relevos` (a sign-in) the refresh token is
// stored, or the stored one deleted when the answer has none, and the sign-in overtakes any renewal under
// way. With `relevos` (the count a renewal saw when it read the stored token), a sign-out or sign-in since
// then wins: nothing is stored and the answer is unauthorized.
asio::awaitable<Resultado<Persona>> activar(shell::App& app, Sesion& s, Tokens t,
                                            std::optional<uint64_t> relevos = std::nullopt);
// Renews from the stored refresh token: the person, none (nothing to renew, or refused), or an error.
asio::awaitable<Resultado<std::optional<Persona>>> renovar(shell::App& app, Sesion& s);
// The one way to obtain an access token.
asio::awaitable<Resultado<std::string>> testigo_de_acceso(shell::App& app);
asio::awaitable<bool> bloqueada(shell::App& app, Sesion& s);
// Signs out locally: the session, every product view, the main web view's data, the refresh token.
asio::awaitable<void> cerrar_localmente(shell::App& app);
// The sign-in with its wait bounded by `limite` (300 s for the command).
asio::awaitable<Resultado<Persona>> entrar(shell::App& app, TextosDeVuelta textos, bool otra_cuenta,
                                           shell::Duracion limite);
// The largest token endpoint answer read; a larger one is a network error.
inline constexpr uint64_t kLimiteDeTokens = 4 * 1024 * 1024;
// Posts a form to the token endpoint.
asio::awaitable<Resultado<Tokens>> pedir_tokens(shell::App& app, base::url::Pares formulario);

// ---- loopback receiver
std::string escapar(std::string_view texto);
std::string pagina(std::string_view titulo, std::string_view cuerpo);
// The whole answer: status line, the four headers, the body.
std::string respuesta_http(std::string_view estado, std::string_view cuerpo);
// What the receiver makes of one request head, given the expected state.
struct Vuelta {
  enum class Tipo {
    MalFormada,    // the target is not a URL path: 400
    NoEncontrada,  // not a GET of "/callback": 404
    OtroEstado,    // no state, or another one: 400
    Error,         // the expected state with "error": the error page, cancelled
    Codigo,        // the expected state with a non-empty code: the done page, the code
    SinCodigo,     // the expected state without either: the error page, cancelled
  };
  Tipo tipo;
  std::string codigo;
};
Vuelta leer_vuelta(std::string_view cabeza, std::string_view estado);
// One request head as its reads arrive: complete once it holds "\r\n\r\n" or 16,384 bytes (a last read
// may take it to 18,431).
class LectorDePeticion {
 public:
  static constexpr std::size_t kLectura = 2048;  // bytes asked for per read
  static constexpr std::size_t kTope = 16384;
  bool completa() const;
  // The bytes of one read (at most `kLectura` are kept).
  void tomar(std::string_view trozo);
  const std::string& texto() const { return buffer_; }

 private:
  std::string buffer_;
};
// Serves up to 16 connections side by side (more wait in the listener's queue) until one carries the
// expected state; the code or `Cancelado`/`Interno`. Each connection is read for at most `limite_conexion`
// in all (10 s), then answered on what arrived. Ending the wait closes the connections still open.
asio::awaitable<Resultado<std::string>> esperar(shell::App& app, asio::ip::tcp::acceptor& escucha, std::string estado,
                                                TextosDeVuelta textos,
                                                shell::Duracion limite_conexion = std::chrono::seconds(10));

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
