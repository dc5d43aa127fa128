#include "acceso/sesion.hpp"

#include "acceso/biometria.hpp"
#include "acceso/enganches.hpp"
#include "acceso/secretos.hpp"
#include "nucleo/http.hpp"
#include "nucleo/lector_json.hpp"
#include "nucleo/panel.hpp"
#include "nucleo/soporte.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sodium.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/channel.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>

#include <map>
#include <set>

namespace kestrova {

using namespace asio::experimental::awaitable_operators;
using asio::experimental::as_tuple;

Json persona_o_null(const std::optional<Persona>& p) { return p ? p->json() : Json(nullptr); }

Json Persona::json() const {
  Json j = Json::object();
  j["email"] = email;
  j["nombre"] = nombre ? Json(*nombre) : Json(nullptr);
  return j;
}

namespace sesion {

// ---- loopback receiver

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

std::string pagina(std::string_view titulo, std::string_view cuerpo) {
  const std::string t = escapar(titulo);
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + t +
         "</title><meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"></head><body "
         "style=\"font-family:system-ui,sans-serif;display:grid;place-items:center;min-height:90vh;margin:0\"><div "
         "style=\"text-align:center;max-width:28rem;padding:1rem\"><h1 style=\"font-size:1.4rem\">" +
         t + "</h1><p style=\"color:#555\">" + escapar(cuerpo) + "</p></div></body></html>";
}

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
  char area[LectorDePeticion::kLectura];
  while (!lector.completa()) {
    auto [ec, n] = co_await conexion.async_read_some(asio::buffer(area), as_tuple(asio::use_awaitable));
    if (ec || n == 0) break;
    lector.tomar(std::string_view(area, n));
  }
}

}  // namespace

Vuelta leer_vuelta(std::string_view cabeza, std::string_view estado) {
  const std::string texto = soporte::codificar(soporte::decodificar(cabeza));
  std::string linea = texto.substr(0, texto.find('\n'));
  if (!linea.empty() && linea.back() == '\r' && texto.find('\n') != std::string::npos) linea.pop_back();

  std::vector<std::string> palabras;
  {
    std::size_t i = 0;
    auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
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
  if (e == pares.end() || e->second != estado) return {Vuelta::Tipo::OtroEstado, {}};
  if (pares.count("error")) return {Vuelta::Tipo::Error, {}};
  auto c = pares.find("code");
  if (c != pares.end() && !c->second.empty()) return {Vuelta::Tipo::Codigo, c->second};
  return {Vuelta::Tipo::SinCodigo, {}};
}

namespace {

constexpr std::size_t kConexionesALaVez = 16;

// What the wait shares with the connections it serves, all on one strand: the open connections, one
// message per connection being served (a full channel holds the next accept back), and the outcome.
struct Recepcion {
  using Canal = asio::experimental::channel<void(asio::error_code, int)>;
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
  if (!r->terminada) {
    const Vuelta v = leer_vuelta(lector.texto(), r->estado);
    switch (v.tipo) {
      case Vuelta::Tipo::MalFormada:
      case Vuelta::Tipo::OtroEstado: co_await responder(*conexion, "400 Bad Request", ""); break;
      case Vuelta::Tipo::NoEncontrada: co_await responder(*conexion, "404 Not Found", ""); break;
      case Vuelta::Tipo::Codigo: {
        const std::string hecho = pagina(r->textos.titulo, r->textos.cuerpo);
        co_await responder(*conexion, "200 OK", hecho);
        r->acabar(v.codigo);
        break;
      }
      case Vuelta::Tipo::Error:
      case Vuelta::Tipo::SinCodigo: {
        const std::string error = pagina(r->textos.error, "");
        co_await responder(*conexion, "200 OK", error);
        r->acabar(fallo(AppError::cancelado()));
        break;
      }
    }
  }
  asio::error_code ec;
  conexion->close(ec);
  r->abiertas.erase(conexion);
  r->en_curso.try_receive([](asio::error_code, int) {});
}

// Accepts while there is a place; a failure of the listener is the outcome.
asio::awaitable<Resultado<std::string>> aceptar(shell::App& app, asio::ip::tcp::acceptor& escucha,
                                                std::shared_ptr<Recepcion> r, shell::Duracion limite) {
  for (;;) {
    auto [lugar] = co_await r->en_curso.async_send(asio::error_code{}, 0, as_tuple(asio::use_awaitable));
    if (lugar) co_return fallo(AppError::interno(lugar.message()));
    auto [ec, conexion] = co_await escucha.async_accept(r->hebra, as_tuple(asio::use_awaitable));
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      r->en_curso.try_receive([](asio::error_code, int) {});
      continue;
    }
    if (ec) co_return fallo(AppError::interno(ec.message()));
    auto abierta = std::make_shared<asio::ip::tcp::socket>(std::move(conexion));
    r->abiertas.insert(abierta);
    asio::co_spawn(r->hebra, atender(app, r, abierta, limite), asio::detached);
  }
}

// On the strand: accepts and serves until a connection brings the outcome. However it ends, the
// connections still open are closed unanswered.
asio::awaitable<Resultado<std::string>> servir(shell::App& app, asio::ip::tcp::acceptor& escucha,
                                               std::shared_ptr<Recepcion> r, shell::Duracion limite) {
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
  auto desenlace = co_await (std::move(aceptadas) || std::move(terminada));
  if (desenlace.index() == 0) co_return std::move(std::get<0>(desenlace));
  if (r->resultado) co_return std::move(*r->resultado);
  co_return fallo(AppError::cancelado());
}

}  // namespace

bool LectorDePeticion::completa() const {
  return buffer_.size() >= kTope || (buffer_.size() >= 4 && buffer_.find("\r\n\r\n") != std::string::npos);
}

void LectorDePeticion::tomar(std::string_view trozo) { buffer_.append(trozo.substr(0, kLectura)); }

asio::awaitable<Resultado<std::string>> esperar(shell::App& app, asio::ip::tcp::acceptor& escucha, std::string estado,
                                                TextosDeVuelta textos, shell::Duracion limite_conexion) {
  auto hebra = asio::make_strand(co_await asio::this_coro::executor);
  auto r = std::make_shared<Recepcion>(hebra, std::move(estado), std::move(textos));
  auto servicio = servir(app, escucha, std::move(r), limite_conexion);
  co_return co_await asio::co_spawn(hebra, std::move(servicio), asio::use_awaitable);
}

// ---- sign-in values

std::string base64url(std::string_view bytes) {
  constexpr int kVariante = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string r(sodium_base64_encoded_len(bytes.size(), kVariante), '\0');
  sodium_bin2base64(r.data(), r.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), kVariante);
  r.resize(r.size() - 1);  // the terminating NUL
  return r;
}

std::expected<std::string, std::string> decodificar_base64url(std::string_view t) {
  std::string r(t.size() * 3 / 4 + 1, '\0');
  std::size_t largo = 0;
  const char* fin = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(r.data()), r.size(), t.data(), t.size(), nullptr, &largo, &fin,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) == 0 &&
      fin == t.data() + t.size()) {
    r.resize(largo);
    return r;
  }
  // Described as before: the first byte outside the alphabet, a length no encoding has, or a last symbol
  // with bits that no byte holds.
  const auto en_el_alfabeto = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  for (std::size_t i = 0; i < t.size(); ++i)
    if (!en_el_alfabeto(t[i]))
      return std::unexpected("invalid symbol " + std::to_string(static_cast<unsigned char>(t[i])) + ", offset " +
                             std::to_string(i) + ".");
  if (t.size() % 4 == 1) return std::unexpected("invalid input length");
  return std::unexpected("invalid last symbol " + std::to_string(static_cast<unsigned char>(t.back())) + ", offset " +
                         std::to_string(t.size() - 1) + ".");
}

std::string aleatorio(std::size_t n) {
  std::string bytes(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
    shell::fatal("the secure random source failed");
  return base64url(bytes);
}

std::string desafio(std::string_view verificador) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int largo = 0;
  EVP_Digest(verificador.data(), verificador.size(), digest, &largo, EVP_sha256(), nullptr);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), largo));
}

Resultado<std::string> url_de_autorizacion(std::string_view base, std::string_view redirect_uri, std::string_view state,
                                           std::string_view nonce, std::string_view challenge, bool otra_cuenta) {
  const std::string texto = std::string(base) + "/oidc/authorize";
  auto url = base::url::analizar(texto);
  if (!url) return fallo(AppError::interno("url del panel: relative URL without a base or invalid URL: " + texto));
  base::url::Pares p{{"response_type", "code"},
                     {"client_id", "kestrova-app"},
                     {"redirect_uri", std::string(redirect_uri)},
                     {"scope", "openid email profile offline_access"},
                     {"state", std::string(state)},
                     {"nonce", std::string(nonce)},
                     {"code_challenge", std::string(challenge)},
                     {"code_challenge_method", "S256"}};
  if (otra_cuenta) p.emplace_back("prompt", "login");
  std::string r = url->texto;
  const std::string consulta = base::url::codificar_formulario(p);
  const auto almohadilla = r.find('#');
  std::string fragmento;
  if (almohadilla != std::string::npos) {
    fragmento = r.substr(almohadilla);
    r.erase(almohadilla);
  }
  if (!url->consulta)
    r += "?" + consulta;
  else if (url->consulta->empty())
    r += consulta;
  else
    r += "&" + consulta;
  return r + fragmento;
}

// ---- token endpoint and identity token

std::expected<Tokens, std::string> leer_tokens(std::string_view cuerpo) {
  auto leido = lector_json::leer(cuerpo);
  if (!leido) return std::unexpected("error decoding response body: " + leido.error());
  const Json& j = *leido;
  if (!j.is_object()) return std::unexpected("error decoding response body: expected an object");
  Tokens t;
  auto texto_requerido = [&](const char* k, std::string& destino) -> std::optional<std::string> {
    auto i = j.find(k);
    if (i == j.end()) return std::string("error decoding response body: missing field `") + k + "`";
    if (!i->is_string()) return std::string("error decoding response body: invalid type for `") + k + "`";
    destino = i->get<std::string>();
    return std::nullopt;
  };
  if (auto e = texto_requerido("id_token", t.id_token)) return std::unexpected(*e);
  if (auto e = texto_requerido("access_token", t.access_token)) return std::unexpected(*e);
  if (auto i = j.find("refresh_token"); i != j.end() && !i->is_null()) {
    if (!i->is_string()) return std::unexpected("error decoding response body: invalid type for `refresh_token`");
    t.refresh_token = i->get<std::string>();
  }
  if (auto i = j.find("expires_in"); i != j.end() && !i->is_null()) {
    auto v = Decodificar<uint64_t>::desde(*i);
    if (!v) return std::unexpected("error decoding response body: " + v.error());
    t.expires_in = *v;
  }
  return t;
}

asio::awaitable<Resultado<Tokens>> pedir_tokens(shell::App& app, base::url::Pares formulario) {
  auto c = http::cliente();
  if (!c) co_return fallo(c.error());
  http::Peticion p;
  p.metodo = http::Metodo::Post;
  p.url = panel::url() + "/api/oidc/token";
  p.formulario = std::move(formulario);
  auto r = co_await (*c)->enviar(app, p);
  if (!r) co_return fallo(r.error());
  const uint16_t estado = r->estado();
  if (estado == 400 || estado == 401) co_return fallo(AppError::unauthorized());
  auto cuerpo = co_await http::cuerpo_acotado(std::move(*r), kLimiteDeTokens);
  if (estado >= 200 && estado < 300) {
    if (!cuerpo) co_return fallo(http::error_de_cuerpo(cuerpo.error(), kLimiteDeTokens));
    auto t = leer_tokens(*cuerpo);
    if (!t) co_return fallo(AppError::red(t.error()));
    co_return std::move(*t);
  }
  std::string texto;
  if (cuerpo)
    texto = soporte::utf8_valido(*cuerpo) ? std::move(*cuerpo) : soporte::codificar(soporte::decodificar(*cuerpo));
  co_return fallo(AppError::panel(estado, std::move(texto)));
}

Resultado<Json> reclamaciones(std::string_view id_token) {
  const auto punto = id_token.find('.');
  if (punto == std::string_view::npos) return fallo(AppError::interno("id_token sin cuerpo"));
  std::string_view resto = id_token.substr(punto + 1);
  const std::string_view cuerpo = resto.substr(0, resto.find('.'));
  auto bytes = decodificar_base64url(cuerpo);
  if (!bytes) return fallo(AppError::interno("id_token: " + bytes.error()));
  auto valor = lector_json::leer(*bytes, lector_json::Claves::repetidas);
  if (!valor) return fallo(AppError::interno(std::move(valor.error())));
  return std::move(*valor);
}

Resultado<Persona> persona_de(std::string_view id_token) {
  auto c = reclamaciones(id_token);
  if (!c) return fallo(c.error());
  Persona p;
  if (c->is_object()) {
    if (auto i = c->find("email"); i != c->end() && i->is_string()) p.email = i->get<std::string>();
    if (auto i = c->find("name"); i != c->end() && i->is_string()) p.nombre = i->get<std::string>();
  }
  return p;
}

// ---- the session

namespace {

constexpr const char* kRefresco = secretos::kCuentaRefresco;
constexpr auto kMargen = std::chrono::seconds(30);
constexpr uint64_t kVidaPorDefecto = 600;
// Longest lifetime kept: far past any real token, well inside what the monotonic clock can add.
constexpr uint64_t kVidaMaxima = 100ull * 365 * 24 * 3600;

}  // namespace

asio::awaitable<Resultado<Persona>> activar(shell::App& app, Sesion& s, Tokens t, std::optional<uint64_t> relevos) {
  // Held from the check to the active session, so that a sign-out comes wholly before or wholly after.
  auto escritura = co_await s.refresco_mutex.bloquear();
  if (relevos && s.relevos.load() != *relevos) co_return fallo(AppError::unauthorized());
  if (t.refresh_token) {
    auto e = co_await secretos::llavero::escribir(app, kRefresco, *t.refresh_token);
    if (!e) co_return fallo(e.error());
    if (!relevos) s.relevos.fetch_add(1);
  }
  auto persona = persona_de(t.id_token);
  if (!persona) co_return fallo(persona.error());
  const uint64_t vida = std::min(t.expires_in.value_or(kVidaPorDefecto), kVidaMaxima);
  s.activada.store(true, std::memory_order_relaxed);
  const auto caduca = app.ahora() + std::chrono::seconds(vida);
  {
    auto guardia = co_await s.activa_mutex.bloquear();
    s.activa = Activa{*persona, std::move(t.access_token), caduca};
  }
  co_return *persona;
}

namespace {

// The count of sign-outs and sign-ins and the stored refresh token, read under their lock: one under way
// ends first, so a token it deletes or replaces is not read.
asio::awaitable<std::pair<uint64_t, Resultado<std::optional<std::string>>>> leer_refresco(shell::App& app, Sesion& s) {
  auto lectura = co_await s.refresco_mutex.bloquear();
  const uint64_t relevos = s.relevos.load();
  auto guardado = co_await secretos::llavero::leer(app, kRefresco);
  co_return std::pair{relevos, std::move(guardado)};
}

// The person of the session active now: the answer of a renewal that a sign-out or sign-in overtook.
asio::awaitable<Resultado<std::optional<Persona>>> persona_activa(Sesion& s) {
  auto guardia = co_await s.activa_mutex.bloquear();
  if (s.activa) co_return std::optional<Persona>(s.activa->persona);
  co_return std::optional<Persona>{};
}

asio::awaitable<Resultado<std::optional<Persona>>> renovar_una_vez(shell::App& app, Sesion& s) {
  auto leido = co_await leer_refresco(app, s);
  const uint64_t relevos = leido.first;
  auto& guardado = leido.second;
  if (!guardado) co_return fallo(guardado.error());
  if (!*guardado || (*guardado)->empty()) co_return std::optional<Persona>{};
  base::url::Pares form{{"grant_type", "refresh_token"}, {"refresh_token", **guardado}, {"client_id", "kestrova-app"}};
  auto tokens = co_await pedir_tokens(app, std::move(form));
  if (!tokens) {
    if (tokens.error().es<AppError::Unauthorized>()) {
      {
        // The token stored since a sign-out or sign-in is not the one refused.
        auto escritura = co_await s.refresco_mutex.bloquear();
        if (s.relevos.load() == relevos) {
          (void)co_await secretos::llavero::borrar(app, kRefresco);
          co_return std::optional<Persona>{};
        }
      }
      co_return co_await persona_activa(s);
    }
    co_return fallo(tokens.error());
  }
  // Overtaken meanwhile: the renewed tokens are dropped.
  if (s.relevos.load() != relevos) co_return co_await persona_activa(s);
  auto persona = co_await activar(app, s, std::move(*tokens), relevos);
  if (!persona) {
    if (s.relevos.load() != relevos) co_return co_await persona_activa(s);
    co_return fallo(persona.error());
  }
  co_return std::optional<Persona>(std::move(*persona));
}

}  // namespace

asio::awaitable<Resultado<std::optional<Persona>>> renovar(shell::App& app, Sesion& s) {
  // One renewal at a time: with a panel that rotates refresh tokens, two overlapping renewals would have
  // the refused one delete the token the other has just stored. A caller that waited for a running
  // renewal takes its outcome.
  const uint64_t visto = s.renovaciones.load();
  auto guardia = co_await s.renovacion_mutex.bloquear();
  if (s.renovaciones.load() != visto && s.ultima_renovacion) co_return *s.ultima_renovacion;
  auto r = co_await renovar_una_vez(app, s);
  s.ultima_renovacion = r;
  s.renovaciones.fetch_add(1);
  co_return r;
}

asio::awaitable<bool> bloqueada(shell::App& app, Sesion& s) {
  if (s.activada.load(std::memory_order_relaxed)) co_return false;
  if (!co_await secretos::bloqueo_activo(app)) co_return false;
  auto guardado = co_await secretos::llavero::leer(app, kRefresco);
  if (!guardado || !*guardado || (*guardado)->empty()) co_return false;
  co_return co_await biometria::disponible(app);
}

asio::awaitable<Resultado<std::string>> testigo_de_acceso(shell::App& app) {
  Sesion& s = app.estado<Sesion>();
  {
    auto guardia = co_await s.activa_mutex.bloquear();
    if (s.activa && s.activa->caduca > app.ahora() + kMargen) co_return s.activa->access_token;
  }
  if (co_await bloqueada(app, s)) co_return fallo(AppError::bloqueada());
  auto r = co_await renovar(app, s);
  if (!r) co_return fallo(r.error());
  auto guardia = co_await s.activa_mutex.bloquear();
  if (s.activa) co_return s.activa->access_token;
  co_return fallo(AppError::unauthorized());
}

namespace {

// The local sign-out shared by `cerrar_localmente` and `cerrar_sesion`; the delete's outcome.
asio::awaitable<Resultado<void>> salir_localmente(shell::App& app) {
  Sesion& s = app.estado<Sesion>();
  auto escritura = co_await s.refresco_mutex.bloquear();
  s.relevos.fetch_add(1);
  {
    auto guardia = co_await s.activa_mutex.bloquear();
    s.activa.reset();
  }
  co_await app.estado<Enganches>().al_salir(app);
  co_return co_await secretos::llavero::borrar(app, kRefresco);
}

}  // namespace

asio::awaitable<void> cerrar_localmente(shell::App& app) { (void)co_await salir_localmente(app); }

// ---- sign-in

asio::awaitable<Resultado<Persona>> entrar(shell::App& app, TextosDeVuelta textos, bool otra_cuenta,
                                           shell::Duracion limite) {
  Sesion& s = app.estado<Sesion>();
  asio::error_code ec;
  asio::ip::tcp::acceptor escucha(co_await asio::this_coro::executor);
  const asio::ip::tcp::endpoint local(asio::ip::address_v4::loopback(), 0);
  escucha.open(local.protocol(), ec);
  if (!ec) escucha.bind(local, ec);
  if (!ec) escucha.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) co_return fallo(AppError::interno(ec.message()));
  const auto extremo = escucha.local_endpoint(ec);
  if (ec) co_return fallo(AppError::interno(ec.message()));
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(extremo.port()) + "/callback";

  const std::string verificador = aleatorio(32);
  const std::string challenge = desafio(verificador);
  const std::string state = aleatorio(16);
  const std::string nonce = aleatorio(16);

  auto url = url_de_autorizacion(panel::url(), redirect_uri, state, nonce, challenge, otra_cuenta);
  if (!url) co_return fallo(url.error());
  if (auto abierto = app.abrir_url(*url); !abierto)
    co_return fallo(AppError::interno("no se pudo abrir el navegador: " + abierto.error().texto));

  auto espera = esperar(app, escucha, state, std::move(textos));
  auto plazo = app.dormir(limite);
  auto cancelacion = s.cancelacion.esperar();
  auto desenlace = co_await (std::move(espera) || std::move(plazo) || std::move(cancelacion));
  escucha.close(ec);
  {
    std::lock_guard lock(s.vuelta_mutex);
    s.vuelta = nullptr;
  }
  std::string codigo;
  switch (desenlace.index()) {
    case 0: {
      auto& r = std::get<0>(desenlace);
      if (!r) co_return fallo(r.error());
      codigo = *r;
      break;
    }
    case 1: co_return fallo(AppError::timeout(static_cast<uint64_t>(limite.count())));
    default: co_return fallo(AppError::cancelado());
  }

  base::url::Pares form{{"grant_type", "authorization_code"},
                        {"code", codigo},
                        {"client_id", "kestrova-app"},
                        {"redirect_uri", redirect_uri},
                        {"code_verifier", verificador}};
  auto tokens = co_await pedir_tokens(app, std::move(form));
  if (!tokens) co_return fallo(tokens.error());
  auto claims = reclamaciones(tokens->id_token);
  if (!claims) co_return fallo(claims.error());
  auto n = claims->is_object() ? claims->find("nonce") : claims->end();
  if (n == claims->end() || !n->is_string() || n->get<std::string>() != nonce)
    co_return fallo(AppError::unauthorized());
  co_return co_await activar(app, s, std::move(*tokens));
}

// ---- commands

namespace {

asio::awaitable<Resultado<Json>> login_kestrova(Llamador quien, TextosDeVuelta textos, std::optional<bool> otra) {
  auto r = co_await entrar(quien.app, std::move(textos), otra.value_or(false), std::chrono::seconds(300));
  if (!r) co_return fallo(r.error());
  co_return r->json();
}

asio::awaitable<Resultado<Json>> sesion_actual(Llamador quien) {
  Sesion& s = quien.app.estado<Sesion>();
  {
    auto guardia = co_await s.activa_mutex.bloquear();
    if (s.activa) co_return s.activa->persona.json();
  }
  if (co_await bloqueada(quien.app, s)) co_return fallo(AppError::bloqueada());
  auto r = co_await renovar(quien.app, s);
  if (!r) co_return fallo(r.error());
  co_return persona_o_null(*r);
}

asio::awaitable<Resultado<Json>> cerrar_sesion(Llamador quien) {
  auto r = co_await salir_localmente(quien.app);
  if (!r) co_return fallo(r.error());
  co_return Json(nullptr);
}

}  // namespace

std::vector<Fila> filas() {
  return {
      asincrono("login_kestrova", login_kestrova, Arg<TextosDeVuelta>{"textos"}, Opc<bool>{"otraCuenta"}),
      sincrono("cancelar_login",
               [](Llamador& quien) -> Resultado<Json> {
                 quien.app.estado<Sesion>().cancelacion.notificar_a_todos();
                 return Json(nullptr);
               }),
      asincrono("sesion_actual", sesion_actual),
      asincrono("cerrar_sesion", cerrar_sesion),
  };
}

}  // namespace sesion

std::expected<TextosDeVuelta, std::string> Decodificar<TextosDeVuelta>::desde(const Json& v) {
  if (!v.is_object()) return std::unexpected(tipo_invalido(v, "struct TextosDeVuelta"));
  TextosDeVuelta t;
  for (auto [clave, destino] : {std::pair{"titulo", &t.titulo}, {"cuerpo", &t.cuerpo}, {"error", &t.error}}) {
    auto i = v.find(clave);
    if (i == v.end()) return std::unexpected(std::string("missing field `") + clave + "`");
    if (!i->is_string()) return std::unexpected(tipo_invalido(*i, "a string"));
    *destino = i->get<std::string>();
  }
  return t;
}

void Sesion::recibir_enlace(shell::App& app, const std::string& url) {
  auto base = base::url::analizar(panel::url());
  if (!base) return;
  auto u = base::url::analizar(url);
  if (!u) return;
  const bool web =
      u->esquema == "https" && !base->host.empty() && u->host == base->host && u->ruta == "/app/kestrova/callback";
  const bool propia = u->esquema == app.paquete().identificador && u->host.empty() && u->ruta == "/oauth2redirect";
  if (!web && !propia) return;
  Sesion& s = app.estado<Sesion>();
  std::lock_guard lock(s.vuelta_mutex);
  if (s.vuelta) s.vuelta(url);
}

}  // namespace kestrova
