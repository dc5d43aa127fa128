// The process-wide HTTPS client over libcurl, and reading a body up to a byte limit.
//
// Transfers are driven on the shell's runtime (one libcurl multi handle per client and runtime, its sockets
// and timer watched there) and awaited: `enviar` returns once the answer's head has
// arrived; its body is then read with `Respuesta::cuerpo`, `Respuesta::texto` or `cuerpo_limitado`.
// With g++ 12, name a request before awaiting it: `http::Peticion p{…}; co_await c->enviar(app, p);`
// (a temporary inside a co_await expression is destroyed twice).
#pragma once

#include "base/url.hpp"
#include "nucleo/error.hpp"
#include "shell/confianza.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::http {

// The limit on a whole request (from its start until its body has been read) when it sets none.
inline constexpr std::chrono::milliseconds kLimitePredeterminado{20'000};

enum class Metodo { Get, Post };

struct Cabecera {
  std::string nombre{};
  std::string valor{};
  bool sensible = false;  // kept out of every description of the request
};

struct Peticion {
  Metodo metodo = Metodo::Get;
  std::string url{};  // absolute, https
  std::vector<Cabecera> cabeceras{};
  // A form body, sent as application/x-www-form-urlencoded (with that Content-Type unless one is given).
  std::optional<base::url::Pares> formulario{};
  // Replaces the client's limit on the whole request.
  std::optional<std::chrono::milliseconds> limite{};
};

// "POST https://… [Authorization: <sensible>, …]": for messages; sensitive values are never shown.
std::string describir(const Peticion& p);

class Transferencia;
struct Corte;

// An answer whose head has arrived. Its body is read at most once; dropping it ends the transfer.
class Respuesta {
 public:
  Respuesta(shell::App& app, std::shared_ptr<Transferencia> t);
  Respuesta(Respuesta&&) noexcept;
  Respuesta& operator=(Respuesta&&) noexcept;
  ~Respuesta();

  uint16_t estado() const;
  // Header lines of the final answer, in order, names as sent, values without surrounding white space.
  const std::vector<std::pair<std::string, std::string>>& cabeceras() const;
  // The first value of a header, the name compared without regard to case.
  std::optional<std::string> cabecera(std::string_view nombre) const;
  // The length the answer declares (Content-Length), if any.
  std::optional<uint64_t> longitud() const;

  // The whole body as bytes, or `Red` with the client's description of the transfer error.
  asio::awaitable<Resultado<std::string>> cuerpo();
  // The whole body decoded as UTF-8, ill-formed sequences replaced by U+FFFD.
  asio::awaitable<Resultado<std::string>> texto();

 private:
  friend asio::awaitable<std::expected<std::string, Corte>> cuerpo_acotado(Respuesta&& respuesta, uint64_t limite);
  shell::App* app_;
  std::shared_ptr<Transferencia> t_;
};

class Cliente {
 public:
  struct Ajustes {
    std::chrono::milliseconds limite = kLimitePredeterminado;
    shell::Raices raices{};  // trusted roots; empty: the system's
  };
  explicit Cliente(Ajustes ajustes);
  ~Cliente();
  Cliente(const Cliente&) = delete;
  Cliente& operator=(const Cliente&) = delete;

  // Sends the request and waits for the answer's head. A failure before it (name resolution, connection,
  // TLS, the time limit, a scheme other than https) is `Red` with the client's description.
  asio::awaitable<Resultado<Respuesta>> enviar(shell::App& app, const Peticion& p);

  const Ajustes& ajustes() const { return ajustes_; }

  struct Interior;

 private:
  Ajustes ajustes_;
  std::shared_ptr<Interior> interior_;
};

// Builds a client from the defaults: 20 s per whole request, the roots of the file named by SSL_CERT_FILE
// when that is set (it must be readable), else the system's, and besides them the test authority named by
// KESTROVA_CA_DE_PRUEBA when that is set (shell/confianza.hpp).
std::expected<std::shared_ptr<Cliente>, std::string> construir_cliente();

// A value built at most once: concurrent first callers wait for the one build, a failed build is kept as
// its text and given back as `Interno` on every call, without another attempt.
template <class T>
class Celda {
 public:
  using Constructor = std::function<std::expected<std::shared_ptr<T>, std::string>()>;
  Resultado<std::shared_ptr<T>> obtener(const Constructor& construir) {
    std::call_once(una_vez_, [&] { valor_ = construir(); });
    if (!valor_) return fallo(AppError::interno(valor_.error()));
    return *valor_;
  }

 private:
  std::once_flag una_vez_;
  std::expected<std::shared_ptr<T>, std::string> valor_ = std::unexpected(std::string());
};

// The shared client, or `Interno` with the kept build error. Built on the first call.
Resultado<std::shared_ptr<Cliente>> cliente();

// Body frames kept up to a byte limit (inclusive): a declared length over it, or a frame that would pass
// it, empties the buffer and refuses every later frame, so no more than the limit is ever held.
class Tope {
 public:
  explicit Tope(uint64_t limite, std::optional<uint64_t> declarada = std::nullopt);
  // False once the limit is passed.
  bool tomar(std::string_view trozo);
  bool excedido() const { return excedido_; }
  std::string& cuerpo() { return cuerpo_; }

 private:
  uint64_t limite_;
  bool excedido_ = false;
  std::string cuerpo_;
};

// Why a bounded body was not given: over the limit, or the transfer failed (the time limit included), with
// the client's description, which says so for a time-out.
struct Corte {
  bool excede = false;
  std::string descripcion;
};

// The `Red` error of a panel answer's body that `cuerpo_acotado` did not give: over `limite`, or the
// client's description of the failed transfer.
AppError error_de_cuerpo(const Corte& corte, uint64_t limite);

// The complete body when it fits in `limite` bytes (inclusive), else why not. The answer is released in
// every case.
asio::awaitable<std::expected<std::string, Corte>> cuerpo_acotado(Respuesta&& respuesta, uint64_t limite);

// The complete body when it fits in `limite` bytes (inclusive), else nothing: a declared length over the
// limit is refused before any byte is read, and the running total before each frame is kept. A transfer
// error (the time limit included) also gives nothing. The answer is released in every case.
asio::awaitable<std::optional<std::string>> cuerpo_limitado(Respuesta&& respuesta, uint64_t limite);

}  // namespace kestrova::http
