// The token endpoint and the identity token: the form posted, the answer read, the person it names.
#include "acceso/sesion.hpp"

#include "nucleo/http.hpp"
#include "nucleo/lector_json.hpp"
#include "nucleo/panel.hpp"
#include "nucleo/soporte.hpp"

namespace kestrova::sesion {

// Parses the token endpoint's JSON answer: `id_token` and `access_token` must be present and be
// strings, while `refresh_token` and `expires_in` are optional. An explicit null counts as absent
// for those two. Every error text starts with the same "error decoding response body" prefix.
std::expected<Tokens, std::string> leer_tokens(std::string_view cuerpo) {
  auto leido = lector_json::leer(cuerpo);
  if (!leido) return std::unexpected("error decoding response body: " + leido.error());
  const Json& j = *leido;
  if (!j.is_object()) return std::unexpected("error decoding response body: expected an object");
  Tokens t;
  // Returns an error text when the key is missing or is not a string; otherwise it fills `destino`
  // and returns nullopt, so a filled optional here means failure.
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
    // The integer decoder's own message is appended after the common prefix.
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
  // 400 and 401 become `unauthorized` before any body is read, so their body is never looked at.
  if (estado == 400 || estado == 401) co_return fallo(AppError::unauthorized());
  // Both success and error answers are read under the same `kLimiteDeTokens` bound.
  auto cuerpo = co_await http::cuerpo_acotado(std::move(*r), kLimiteDeTokens);
  if (estado >= 200 && estado < 300) {
    if (!cuerpo) co_return fallo(http::error_de_cuerpo(cuerpo.error(), kLimiteDeTokens));
    auto t = leer_tokens(*cuerpo);
    if (!t) co_return fallo(AppError::red(t.error()));
    co_return std::move(*t);
  }
  // Any other status carries its body to the panel error, re-encoded as UTF-8 when it is not valid
  // UTF-8; a body that could not be read leaves the text empty.
  std::string texto;
  if (cuerpo)
    texto = soporte::utf8_valido(*cuerpo) ? std::move(*cuerpo) : soporte::codificar(soporte::decodificar(*cuerpo));
  co_return fallo(AppError::panel(estado, std::move(texto)));
}

// Takes the segment after the first dot, up to the next dot or the end, base64url-decodes it and
// parses it as JSON with repeated keys allowed. For example "h.p.s" and "h.p" both yield "p".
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

// `email` and `name` are copied only when they are strings, so a non-object payload or missing
// claims give an empty `Persona` rather than an error.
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

}  // namespace kestrova::sesion
