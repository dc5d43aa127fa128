// An HTTPS server on 127.0.0.1 that plays the panel in tests: each test scripts what every endpoint
// answers (status, headers, body, delays, a connection dropped mid-body, a body declared longer than sent)
// and reads back what the program sent.
//
// Certificates: a certificate authority made once per process, at start, signs the certificate of every
// trusted panel; SSL_CERT_FILE names it for the process, so the shared client trusts these panels (and
// nothing else). A panel made with `confiable = false` has an authority of its own that nobody trusts.
#pragma once

#include "base/url.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace prueba {

using Lineas = std::vector<std::pair<std::string, std::string>>;

// One request as it arrived.
struct PeticionRecibida {
  std::string metodo;
  std::string ruta;                     // path as sent, without the query
  std::optional<std::string> consulta;  // query as sent, without "?"
  base::url::Pares parametros;          // the query's pairs, form-decoded
  Lineas cabeceras;                     // in order, names as sent
  std::string cuerpo;
  base::url::Pares formulario;  // the body's pairs when it is a form (application/x-www-form-urlencoded)
  int conexion = 0;             // serial number of the connection that carried it (1, 2, …)

  // The first value of a header, the name compared without regard to case.
  std::optional<std::string> cabecera(std::string_view nombre) const;
  // The first value of a form field.
  std::optional<std::string> campo(std::string_view nombre) const;
  std::optional<std::string> parametro(std::string_view nombre) const;
};

// A scripted answer.
struct Guion {
  enum class Envio {
    Longitud,    // Content-Length: the body's size (or `longitud_declarada`)
    Troceado,    // Transfer-Encoding: chunked, `trozo` bytes per chunk
    HastaCierre  // no framing: the body ends when the connection closes
  };

  int estado = 200;
  Lineas cabeceras;  // sent exactly as given, in order; the panel adds only the framing header
  std::string cuerpo;
  Envio envio = Envio::Longitud;
  std::size_t trozo = 0;                       // 0: the whole body in one chunk
  std::optional<uint64_t> longitud_declarada;  // Content-Length sent in place of the body's size
  std::optional<std::size_t> cortar_tras;      // after this many body bytes the connection is dropped (no TLS close)
  std::chrono::milliseconds espera{0};         // before the head
  std::chrono::milliseconds espera_cuerpo{0};  // between the head and the body
  bool cerrar = false;                         // "Connection: close" and close after this answer

  static Guion json(const nlohmann::ordered_json& valor, int estado = 200);
  static Guion texto(std::string cuerpo, int estado = 200, std::string tipo = "text/plain; charset=utf-8");
  static Guion vacio(int estado);
};

using Manejador = std::function<Guion(const PeticionRecibida&)>;

// The certificate authority trusted for this process (SSL_CERT_FILE): its PEM file.
const std::string& archivo_de_confianza();

// A certificate authority and a server certificate for 127.0.0.1 and localhost that it signed, as PEM.
struct Certificados {
  std::string ca;        // the authority's certificate
  std::string servidor;  // the server's certificate
  std::string clave;     // the server's private key
};
Certificados hacer_certificados(int dias = 30);

class PanelDePrueba {
 public:
  struct Opciones {
    bool confiable = true;                       // signed by the process's trusted authority
    uint16_t puerto = 0;                         // 0: chosen by the system
    std::optional<Certificados> certificados{};  // given ones in place of the above
  };

  PanelDePrueba();
  explicit PanelDePrueba(Opciones opciones);
  // Stops: wakes every delayed answer, drops open connections and waits for their threads.
  ~PanelDePrueba();
  PanelDePrueba(const PanelDePrueba&) = delete;
  PanelDePrueba& operator=(const PanelDePrueba&) = delete;

  // "https://127.0.0.1:PORT"
  std::string url() const;
  uint16_t puerto() const;

  // `metodo` empty matches every method; `ruta` is the path without the query. Later scripts of the same
  // method and path replace earlier ones.
  void responder(std::string ruta, Guion g);
  void responder(std::string metodo, std::string ruta, Guion g);
  // One answer per request in order; the last one keeps answering.
  void responder_en_orden(std::string metodo, std::string ruta, std::vector<Guion> guiones);
  void manejar(std::string metodo, std::string ruta, Manejador m);
  // Unscripted requests (404 with an empty body unless set).
  void por_defecto(Manejador m);

  std::vector<PeticionRecibida> peticiones() const;
  std::vector<PeticionRecibida> peticiones(std::string_view ruta) const;
  // Waits (real time) until at least `n` requests have arrived.
  bool esperar_peticiones(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(10)) const;
  void olvidar_peticiones();
  // Connections accepted so far.
  int conexiones() const;

  struct Interior;

 private:
  std::unique_ptr<Interior> interior_;
};

}  // namespace prueba
