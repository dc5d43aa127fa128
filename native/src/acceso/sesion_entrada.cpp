// Sign-in through the system browser: its one-time values, the authorization URL, the flow to a session.
#include "acceso/sesion.hpp"

#include "nucleo/panel.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sodium.h>
#include <asio/experimental/awaitable_operators.hpp>

namespace kestrova {

using namespace asio::experimental::awaitable_operators;

namespace sesion {

// ---- one-time values and the authorization URL

std::string base64url(std::string_view bytes) {
  constexpr int kVariante = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length includes a terminating NUL: 32 bytes need 43 symbols plus 1, so 44
  // characters are allocated.
  std::string r(sodium_base64_encoded_len(bytes.size(), kVariante), '\0');
  sodium_bin2base64(r.data(), r.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), kVariante);
  // In the 32-byte example, the string shrinks from 44 characters to 43.
  r.resize(r.size() - 1);  // the terminating NUL
  return r;
}

std::expected<std::string, std::string> decodificar_base64url(std::string_view t) {
  // This is an upper bound, since every 4 symbols give at most 3 bytes: 43 symbols give 43*3/4+1 =
  // 33 bytes of room for the 32 decoded.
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
  // A length of 1 mod 4 cannot come from any byte count: one symbol holds only 6 bits.
  if (t.size() % 4 == 1) return std::unexpected("invalid input length");
  return std::unexpected("invalid last symbol " + std::to_string(static_cast<unsigned char>(t.back())) + ", offset " +
                         std::to_string(t.size() - 1) + ".");
}

std::string aleatorio(std::size_t n) {
  std::string bytes(n, '\0');
  // A failed random source ends the process rather than returning an error.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
    shell::fatal("the secure random source failed");
  return base64url(bytes);
}

std::string desafio(std::string_view verificador) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int largo = 0;
  // SHA-256 gives a 32-byte digest, which becomes a 43-character challenge.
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
  // Any fragment is cut off and re-appended after the new query: "…/authorize#f" becomes
  // "…/authorize?response_type=code&…#f".
  const auto almohadilla = r.find('#');
  std::string fragmento;
  if (almohadilla != std::string::npos) {
    fragmento = r.substr(almohadilla);
    r.erase(almohadilla);
  }
  // No query gets "?"; an empty query (the text already ends in "?") gets the pairs directly; an
  // existing query is joined with "&".
  if (!url->consulta)
    r += "?" + consulta;
  else if (url->consulta->empty())
    r += consulta;
  else
    r += "&" + consulta;
  return r + fragmento;
}

// ---- the flow

asio::awaitable<Resultado<Persona>> entrar(shell::App& app, TextosDeVuelta textos, bool otra_cuenta,
                                           shell::Duracion limite) {
  Sesion& s = app.estado<Sesion>();
  asio::error_code ec;
  asio::ip::tcp::acceptor escucha(co_await asio::this_coro::executor);
  // Port 0 lets the system choose a free port, bound on loopback only.
  const asio::ip::tcp::endpoint local(asio::ip::address_v4::loopback(), 0);
  escucha.open(local.protocol(), ec);
  if (!ec) escucha.bind(local, ec);
  if (!ec) escucha.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) co_return fallo(AppError::interno(ec.message()));
  const auto extremo = escucha.local_endpoint(ec);
  if (ec) co_return fallo(AppError::interno(ec.message()));
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(extremo.port()) + "/callback";

  // 32 random bytes give a 43-character verifier; state and nonce come from 16 bytes each, giving
  // 22 characters.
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
  // The first of the three to finish wins and the others are cancelled; the variant's index 0, 1
  // or 2 follows the order written here.
  auto desenlace = co_await (std::move(espera) || std::move(plazo) || std::move(cancelacion));
  // Closing the listener stops new connections once the wait has ended, whatever ended it.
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
    // The timeout error carries `limite` as a count of its own duration unit.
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
  // The token must carry the nonce sent in the authorization URL; otherwise the answer is
  // unauthorized and `activar` is never reached, so nothing is stored.
  if (n == claims->end() || !n->is_string() || n->get<std::string>() != nonce)
    co_return fallo(AppError::unauthorized());
  // No `relevos` is passed, so this counts as a sign-in: it overtakes any renewal under way.
  co_return co_await activar(app, s, std::move(*tokens));
}

}  // namespace sesion

void Sesion::recibir_enlace(shell::App& app, const std::string& url) {
  auto base = base::url::analizar(panel::url());
  if (!base) return;
  auto u = base::url::analizar(url);
  if (!u) return;
  // A panel with an empty host is excluded, so a URL with an empty host cannot match it.
  const bool web =
      u->esquema == "https" && !base->host.empty() && u->host == base->host && u->ruta == "/app/kestrova/callback";
  // The custom-scheme form needs the scheme to equal the package identifier, with no host.
  const bool propia = u->esquema == app.paquete().identificador && u->host.empty() && u->ruta == "/oauth2redirect";
  if (!web && !propia) return;
  Sesion& s = app.estado<Sesion>();
  std::lock_guard lock(s.vuelta_mutex);
  // The call is made under `vuelta_mutex`; with no sender in the slot, the URL is dropped.
  if (s.vuelta) s.vuelta(url);
}

}  // namespace kestrova
