// The product view registry: the zoom of product views, the person's product list and the record of
// the views, each behind its own lock; the product area and how it is laid on a web view.
#pragma once

#include "base/sincro.hpp"
#include "base/url.hpp"
#include "nucleo/comandos.hpp"
#include "nucleo/error.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

// A product the person may open.
struct Producto {
  std::string clave;
  std::string nombre;
  std::string url;
  std::optional<std::string> icono;
  std::optional<std::string> servicio;
  bool operator==(const Producto&) const = default;
};

// A product area in physical pixels, relative to the content area of the view's window.
struct Zona {
  double x = 0;
  double y = 0;
  double ancho = 0;
  double alto = 0;
  bool operator==(const Zona&) const = default;
};

// As a command argument: an object with the four numbers (other keys ignored, each of the four given once),
// or an array of exactly four numbers in field order. `repetidas`: the keys the object gave more than once.
template <>
struct Decodificar<Zona> {
  static std::expected<Zona, std::string> desde(const Json& v, const std::vector<std::string>& repetidas = {});
};

// The record of the product views.
struct EstadoDeVistas {
  std::optional<std::string> abierto;
  std::vector<std::string> recientes;  // least recently used first; each key once
  std::set<std::string> internos;
  std::set<std::string> creando;
  std::set<std::string> cargados;
  std::optional<Zona> zona;
  uint64_t secuencia = 0;  // never decreases, except when the main page starts a new document
  bool suprimido = false;
  // The creation each live (or being created) view belongs to: a view closed and created again is another.
  std::map<std::string, uint64_t> ejemplares;
  uint64_t ultimo_ejemplar = 0;
};

class ReservaCreacion;

// Managed state. Each operation takes exactly one lock (`zoom` or the views' record) for its own duration.
class Productos {
 public:
  Productos() = default;
  Productos(const Productos&) = delete;
  Productos& operator=(const Productos&) = delete;

  // The person's products, behind an asynchronous mutex held only to copy, scan or replace the list.
  base::MutexAsincrono lista_mutex;
  std::vector<Producto> lista;

  // The stored factor when it is greater than 0, else 1.0.
  double zoom() const;
  void fijar_zoom(double factor);

  std::optional<std::string> abierto() const;
  // Sets the open key; answers the previous one only when there was one and it differs.
  std::optional<std::string> cambiar_abierto(const std::string& clave);
  // Moves (or adds) the key to the most recent end.
  void tocar(const std::string& clave);
  // Evicts the least recently used keys other than `clave` beyond `limite`, oldest first; `clave` itself
  // leaves `recientes`. Evicted keys lose their loaded mark and, when open, `abierto`.
  std::vector<std::string> sobrantes(const std::string& clave, std::size_t limite);
  void fijar_internos(std::set<std::string> hosts);
  void sumar_interno(const std::string& host);
  std::set<std::string> internos() const;
  // The guard while the key was not being created; nothing when it already was.
  std::optional<ReservaCreacion> reservar_creacion(const std::string& clave);
  bool esta_cargado(const std::string& clave) const;
  void marcar_cargado(const std::string& clave);
  void olvidar_cargado(const std::string& clave);
  std::optional<Zona> zona() const;
  void fijar_zona(const Zona& zona);
  bool suprimido() const;
  // Sets the flag unless `numero` is older than the highest accepted one; answers whether it did.
  bool fijar_suprimido_ordenado(bool valor, std::optional<uint64_t> numero);
  // Clears `abierto`, `recientes` and `cargados` and lifts `suprimido`.
  void olvidar_todo();
  // Forgets the highest accepted ordering number: the page that numbers the requests started afresh.
  void reiniciar_secuencia();

  // A new creation of the key's view; its number tells it apart from earlier and later ones.
  uint64_t nuevo_ejemplar(const std::string& clave);
  // Whether the key's view is still the creation numbered `ejemplar`.
  bool es_ejemplar(const std::string& clave, uint64_t ejemplar) const;
  // Forgets the key's creation (every one when `ejemplar` is absent, else only that one).
  void olvidar_ejemplar(const std::string& clave, std::optional<uint64_t> ejemplar = std::nullopt);
  // Forgets every creation: views being created now are abandoned when their creation ends.
  void olvidar_ejemplares();

  // A copy of the whole record.
  EstadoDeVistas vistas() const;

 private:
  friend class ReservaCreacion;

  mutable std::mutex zoom_mutex_;
  double zoom_ = 0.0;
  mutable std::mutex vistas_mutex_;
  EstadoDeVistas vistas_;
};

// Keeps a key in `creando` for as long as it lives (moved-from guards keep nothing).
class ReservaCreacion {
 public:
  ReservaCreacion(ReservaCreacion&& o) noexcept;
  ReservaCreacion& operator=(ReservaCreacion&&) = delete;
  ReservaCreacion(const ReservaCreacion&) = delete;
  ~ReservaCreacion();

  const std::string& clave() const { return clave_; }

 private:
  friend class Productos;
  ReservaCreacion(Productos& productos, std::string clave) : productos_(&productos), clave_(std::move(clave)) {}

  Productos* productos_;
  std::string clave_;
};

namespace productos {

// The web view label of a product: the prefix and its key.
inline constexpr std::string_view kPrefijoDeEtiqueta = "producto-";
// The key of the panel's account deletion page, opened as a product.
inline constexpr const char* kClaveCuenta = "cuenta-eliminar";
std::string etiqueta(const std::string& clave);
// The area as whole physical pixels: position rounded half away from zero into signed 32 bits (NaN: 0),
// size rounded the same way, at least 1, into unsigned 32 bits.
shell::Rect rectangulo(const Zona& zona);
// Lays the area on the web view: moves it, then resizes it; a failed move leaves the size alone.
Resultado<void> poner_zona(shell::App& app, const std::string& etiqueta, const Zona& zona);

// ---- the panel's product API and launch URLs

// The largest product list and ticket answers read from the panel, in bytes.
inline constexpr uint64_t kLimiteDeLista = 4 * 1024 * 1024;
inline constexpr uint64_t kLimiteDeTicket = 64 * 1024;

// {"clave", "nombre", "url", "icono", "servicio"}, in that order; absent optionals are null.
Json json_de(const Producto& p);
// The account-deletion page as a product, on the panel base URL of the moment.
Producto producto_de_cuenta();
// A product-list answer: the products whose URL is https with a host, in the panel's order; `Interno`
// with the reader's text when it is not a {"productos": [...]} object.
Resultado<std::vector<Producto>> leer_respuesta(std::string_view texto);
// Fetches the person's products, then replaces the internal hosts and the stored list.
asio::awaitable<Resultado<std::vector<Producto>>> productos_de_la_persona(shell::App& app);
// The product with this key (the account product without looking at the list), or `Interno`.
asio::awaitable<Resultado<Producto>> buscar(Productos& productos, std::string clave);
// `buscar` without waiting: nothing while another task holds the list.
std::optional<Resultado<Producto>> buscar_sin_esperar(Productos& productos, const std::string& clave);
// The product with the in-product path joined onto its URL; the path must pass `enlaces::ruta_valida`
// and the result keep the product's origin.
Resultado<Producto> url_con_ruta(const Producto& producto, const std::optional<std::string>& ruta);
// The first URL of a new product view: the sign-in bridge page with a fresh ticket, or the product's own
// URL when no ticket could be had (`Unauthorized` when the panel refused the token). The bridge page's
// host is made internal before it is answered, so the view never hands the ticket to the browser.
asio::awaitable<Resultado<base::url::Url>> destino(shell::App& app, Producto producto);
// The bridge page with the ticket and the return target as its query, form-encoded.
Resultado<base::url::Url> url_con_ticket(std::string_view ticket, std::string_view volver);
// Where the bridge page sends the view: path and query of a product on the panel's origin, else the
// product URL unchanged.
std::string volver_de(std::string_view url, std::string_view base);

std::vector<Fila> filas_del_panel();

}  // namespace productos

}  // namespace kestrova
