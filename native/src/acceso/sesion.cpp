// The active session: activation, renewal, the access token, sign-out, and the session's commands.
#include "acceso/sesion.hpp"

#include "acceso/biometria.hpp"
#include "acceso/enganches.hpp"
#include "acceso/secretos.hpp"

namespace kestrova {

Json persona_o_null(const std::optional<Persona>& p) { return p ? p->json() : Json(nullptr); }

Json Persona::json() const {
  Json j = Json::object();
  j["email"] = email;
  j["nombre"] = nombre ? Json(*nombre) : Json(nullptr);
  return j;
}

namespace sesion {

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
  // A sign-in without a refresh token forgets the stored one: it may be another account's. A renewal
  // without one keeps it.
  if (t.refresh_token) {
    auto e = co_await secretos::llavero::escribir(app, kRefresco, *t.refresh_token);
    if (!e) co_return fallo(e.error());
  } else if (!relevos) {
    auto e = co_await secretos::llavero::borrar(app, kRefresco);
    if (!e) co_return fallo(e.error());
  }
  if (!relevos) s.relevos.fetch_add(1);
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

}  // namespace kestrova
