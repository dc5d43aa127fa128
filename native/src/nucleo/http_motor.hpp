// The transfer engine under the HTTP client: libcurl's multi interface driven on the shell's runtime. The
// client's public side (http.cpp) describes a request as a `Curso`, starts it with `lanzar`, reads its body
// with `drenar` and holds it through a `Transferencia`; the engine's own records stay in http_motor_interno.hpp.
#pragma once

#include "base/ascii.hpp"
#include "nucleo/http.hpp"

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::http {

// ASCII letters compared without regard to case.
using base::ascii::iguales_sin_mayusculas;

// Takes one body frame; false refuses it (the transfer then ends with CURLE_WRITE_ERROR).
using Sumidero = std::function<bool(std::string_view)>;

// What the client's transfers share: its settings and one libcurl share (DNS cache and TLS sessions).
struct Cliente::Interior {
  Ajustes ajustes;
  CURLSH* compartido = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> candados;
  // The header lines of a request that sets none: libcurl's defaults taken out ("Accept:", "Expect:"),
  // then for a GET nothing more, for a form POST its Content-Type, for a POST without a form an empty one.
  std::array<curl_slist*, 3> sin_cabeceras{};

  explicit Interior(Ajustes a);
  ~Interior();
  Interior(const Interior&) = delete;
  Interior& operator=(const Interior&) = delete;
};

// One multi handle per client and runtime; defined in http_motor_interno.hpp.
class Motor;

// The curl side of one request. After `enviar` hands it to the motor, it is touched only under the motor's
// mutex, except for the head (fixed once the head waiter is told) and, once the transfer has ended and left
// the multi handle, everything.
struct Curso : std::enable_shared_from_this<Curso> {
  enum class Modo { Cabecera, Cuerpo };
  // Told with its outcome (the head step: whether the transfer ended; the body step: its CURLcode), taken
  // under the mutex. `inmediato`: told from inside the coroutine's own suspension, so it must not resume there.
  using Espera = std::move_only_function<void(long valor, bool inmediato)>;

  Motor* motor = nullptr;
  CURL* easy = nullptr;
  bool en_multi = false;
  std::string url;
  bool post = false;
  long limite_ms = 0;
  curl_slist* lista = nullptr;       // the request's own header lines, freed with it
  curl_slist* lista_fija = nullptr;  // else one of the client's `sin_cabeceras`
  std::string enviado;               // the request body
  char error[CURL_ERROR_SIZE] = {};

  uint16_t estado = 0;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  bool cabecera_completa = false;
  std::optional<uint64_t> longitud;

  Modo modo = Modo::Cabecera;
  std::optional<std::string> adelantado;  // the first body frame, taken with the head
  bool pausada = false;
  Sumidero* sumidero = nullptr;
  bool terminada = false;
  CURLcode resultado = CURLE_OK;

  // The awaiting step: the head (told once the head is complete or the transfer ended) or the body
  // (told once the transfer ended).
  Espera espera;

  long valor_de_aviso() const {
    return modo == Modo::Cabecera ? static_cast<long>(terminada) : static_cast<long>(resultado);
  }

  Curso() = default;
  Curso(const Curso&) = delete;
  Curso& operator=(const Curso&) = delete;
  ~Curso() {
    if (lista) curl_slist_free_all(lista);
  }

  bool lista_para_avisar() const { return modo == Modo::Cabecera ? (cabecera_completa || terminada) : terminada; }

  std::string descripcion(CURLcode c) const {
    if (error[0] != '\0') return std::string(error);
    return curl_easy_strerror(c);
  }

  static size_t al_recibir_cabecera(char* datos, size_t, size_t n, void* yo);
  static size_t al_recibir_datos(char* datos, size_t, size_t n, void* yo);
  void fin_de_cabecera();
};

// The public side of a transfer: held by the answer; letting go of an unfinished one releases it.
class Transferencia {
 public:
  Transferencia(std::shared_ptr<Motor> m, std::shared_ptr<Curso> c, bool fin)
      : motor(std::move(m)), curso(std::move(c)), suelta(fin) {}
  ~Transferencia();
  Transferencia(const Transferencia&) = delete;
  Transferencia& operator=(const Transferencia&) = delete;

  std::shared_ptr<Motor> motor;
  std::shared_ptr<Curso> curso;
  bool suelta;  // the transfer has ended and left the multi handle: only this side touches it
  bool leida = false;
};

// The engine of `cliente` on the runtime of `ex`, or null once that runtime has shut down (or no multi
// handle can be made).
std::shared_ptr<Motor> motor_de(const std::shared_ptr<Cliente::Interior>& cliente, const asio::any_io_executor& ex);

// Starts the transfer `c` describes (its URL, method, header list, body and limit set) and waits until its
// head is complete or it has ended; whether it has ended and left the multi handle (a failure, or a body
// that came whole with the head).
asio::awaitable<bool> lanzar(std::shared_ptr<Motor> motor, std::shared_ptr<Curso> c);

// Hands every body frame to `s` until the body ends; the transfer's outcome. A body that came whole with
// the head is taken here, without a step on the motor.
asio::awaitable<CURLcode> drenar(Transferencia& t, Sumidero& s);

}  // namespace kestrova::http
