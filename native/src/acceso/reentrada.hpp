// Re-entry after a lost product session: a product view sent to the panel's sign-in page is signed in
// again silently (at most twice per product in 60 s), or the session ends with a notice and a link back;
// the fragment of the page that was open is saved and put back once that page has loaded again.
#pragma once

#include "base/url.hpp"
#include "nucleo/comandos.hpp"
#include "nucleo/error.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrova {

// The notice after a forced sign-out.
struct CierreDeSesion {
  std::string motivo;  // "reentrada" or "caducada"
  std::string nombre;  // the product's name, or empty
  Json json() const;
  bool operator==(const CierreDeSesion&) const = default;
};

// Managed state: the notice waiting for the front-end.
struct AvisoDeSesion {
  std::mutex mutex;
  std::optional<CierreDeSesion> aviso;
};

// A saved fragment of a product page.
struct Retorno {
  std::string origen;  // "scheme://host[:port]"
  std::string ruta;    // path, plus "?" and the query when there is one
  std::string hash;    // "#" and the fragment, 2 to 500 bytes
  shell::Instante guardado;
};

// Managed state: the saved fragment of each product, by key.
struct HashPendiente {
  std::mutex mutex;
  std::map<std::string, Retorno> mapa;
};

namespace reentrada {

constexpr auto kVentana = std::chrono::seconds(60);
constexpr std::size_t kMaximo = 2;
constexpr auto kValidezHash = std::chrono::seconds(600);

// The re-entry limiter: the stamps of the allowed re-entries of each product key.
class Limite {
 public:
  // Drops stamps 60 whole seconds old or older; allows (and records `ahora`) while fewer than 2 remain.
  bool permitir(const std::string& clave, shell::Instante ahora);

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<shell::Instante>> sellos_;
};
// The process-wide limiter, created on first use.
Limite& limite();

// What a finished page load does with a saved fragment.
struct Descartar {};
struct NoAplica {};
struct Restaurar {
  std::string guion;
};
using Decision = std::variant<Descartar, NoAplica, Restaurar>;

// Path, plus "?" and the query when the URL has one (an empty query too).
std::string ruta_y_query(const base::url::Url& url);
// The page to come back to: the current URL when it is https on the product's origin without user info,
// else the product URL text.
std::string pagina_de_vuelta(const std::optional<base::url::Url>& actual, const std::string& url_producto);
// A path usable as a pending link's `ruta`: not "/", and one that `ruta_valida` accepts.
std::optional<std::string> ruta_para_pendiente(const std::optional<base::url::Url>& url);
// The saved fragment, when the URL has one that may be saved.
std::optional<Retorno> retorno_de(const base::url::Url& url, shell::Instante ahora);
Decision decidir(const Retorno& r, const base::url::Url& cargada, shell::Instante ahora);

// Saves the URL's fragment for the product (replacing an older one).
void guardar_hash(shell::App& app, const std::string& clave, const std::optional<base::url::Url>& url);
// Puts a saved fragment back when the product's view has loaded the page it was saved from.
void restaurar_hash(shell::App& app, const std::string& clave, const std::string& etiqueta, const std::string& cargada);

// Consults the limiter and starts the re-entry task; returns at once.
void reentrar(shell::App& app, const std::string& clave);
// The re-entry task: a fresh ticket for the view, or a forced sign-out when not allowed or refused.
asio::awaitable<void> reentrada(shell::App& app, std::string clave, bool permitida);
// The forced sign-out: pending link back, saved fragment, notice, local sign-out, "sesion-caducada".
asio::awaitable<void> volver_a_entrar(shell::App& app, std::string clave, std::string motivo,
                                      std::optional<base::url::Url> actual);

// The row of `aviso_de_sesion`.
std::vector<Fila> filas();

}  // namespace reentrada
}  // namespace kestrova
