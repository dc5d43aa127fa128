// The process-wide HTTPS client's public side: requests, answers, bodies up to a limit and the shared cell.
// The transfers themselves run in the engine (http_motor.hpp).
#include "nucleo/http.hpp"

#include "nucleo/http_motor.hpp"
#include "nucleo/soporte.hpp"
#include "shell/shell.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrova::http {

std::string describir(const Peticion& p) {
  std::string r = p.metodo == Metodo::Post ? "POST " : "GET ";
  r += p.url;
  r += " [";
  for (std::size_t i = 0; i < p.cabeceras.size(); ++i) {
    if (i) r += ", ";
    r += p.cabeceras[i].nombre + ": " + (p.cabeceras[i].sensible ? std::string("<sensible>") : p.cabeceras[i].valor);
  }
  r += "]";
  return r;
}

// ---- Respuesta

Respuesta::Respuesta(shell::App& app, std::shared_ptr<Transferencia> t) : app_(&app), t_(std::move(t)) {}
Respuesta::Respuesta(Respuesta&&) noexcept = default;
Respuesta& Respuesta::operator=(Respuesta&&) noexcept = default;
Respuesta::~Respuesta() = default;

uint16_t Respuesta::estado() const { return t_->curso->estado; }
const std::vector<std::pair<std::string, std::string>>& Respuesta::cabeceras() const { return t_->curso->cabeceras; }
std::optional<std::string> Respuesta::cabecera(std::string_view nombre) const {
  // A linear scan over the final answer's headers that gives the first name matching without
  // regard to case.
  for (auto& [n, v] : t_->curso->cabeceras)
    if (iguales_sin_mayusculas(n, nombre)) return v;
  return std::nullopt;
}
std::optional<uint64_t> Respuesta::longitud() const { return t_->curso->longitud; }

asio::awaitable<Resultado<std::string>> Respuesta::cuerpo() {
  // `leida` is set before draining, so a second read, or a read after `cuerpo_acotado`, fails with
  // "cuerpo ya leído". The local shared copy keeps the transfer alive while the drain suspends.
  if (!t_ || t_->leida) co_return fallo(AppError::interno("cuerpo ya leído"));
  t_->leida = true;
  auto t = t_;
  std::string b;
  Sumidero s = [&b](std::string_view f) {
    b.append(f);
    return true;
  };
  const CURLcode c = co_await drenar(*t, s);
  if (c != CURLE_OK) co_return fallo(AppError::red(t->curso->descripcion(c)));
  co_return std::move(b);
}

asio::awaitable<Resultado<std::string>> Respuesta::texto() {
  auto r = co_await cuerpo();
  if (!r) co_return r;
  // A valid body is returned unchanged; only an ill-formed one pays for the decode and re-encode.
  if (soporte::utf8_valido(*r)) co_return r;
  co_return soporte::codificar(soporte::decodificar(*r));
}

Tope::Tope(uint64_t limite, std::optional<uint64_t> declarada) : limite_(limite) {
  // Limit 100 with a declared length of 150 is marked exceeded, so no byte is read; a declared
  // length of 80 reserves 80.
  if (declarada && *declarada > limite)
    excedido_ = true;
  else if (declarada)
    cuerpo_.reserve(static_cast<std::size_t>(*declarada));
}

bool Tope::tomar(std::string_view trozo) {
  if (excedido_) return false;
  // The limit includes its last byte: 90 held plus a frame of 10 is accepted, and a frame of 11 is
  // refused. Swapping with an empty string frees the buffer's capacity, not just its contents.
  if (cuerpo_.size() + trozo.size() > limite_) {
    excedido_ = true;
    std::string().swap(cuerpo_);
    return false;
  }
  cuerpo_.append(trozo);
  return true;
}

asio::awaitable<std::expected<std::string, Corte>> cuerpo_acotado(Respuesta&& respuesta, uint64_t limite) {
  // Moving into a local ties the answer's lifetime to this coroutine, so the transfer ends on
  // every return path.
  Respuesta r = std::move(respuesta);  // released when this ends, whatever the outcome
  auto t = r.t_;
  if (!t || t->leida) co_return std::unexpected(Corte{false, "cuerpo ya leído"});
  t->leida = true;
  Tope tope(limite, t->curso->longitud);
  if (tope.excedido()) co_return std::unexpected(Corte{true, {}});
  Sumidero s = [&tope](std::string_view f) { return tope.tomar(f); };
  const CURLcode c = co_await drenar(*t, s);
  // The limit is checked before the transfer code, so a drain stopped by the sink's refusal is
  // reported as excess, not as a transfer failure.
  if (tope.excedido()) co_return std::unexpected(Corte{true, {}});
  if (c != CURLE_OK) co_return std::unexpected(Corte{false, t->curso->descripcion(c)});
  co_return std::move(tope.cuerpo());
}

AppError error_de_cuerpo(const Corte& corte, uint64_t limite) {
  if (corte.excede)
    return AppError::red("la respuesta del panel no se pudo leer entera o pasa de " + std::to_string(limite) +
                         " bytes");
  return AppError::red(corte.descripcion);
}

asio::awaitable<std::optional<std::string>> cuerpo_limitado(Respuesta&& respuesta, uint64_t limite) {
  auto r = co_await cuerpo_acotado(std::move(respuesta), limite);
  // Both kinds of cut, excess and transfer failure, become nothing.
  if (!r) co_return std::nullopt;
  co_return std::move(*r);
}

// ---- Cliente

Cliente::Cliente(Ajustes ajustes) : ajustes_(ajustes), interior_(std::make_shared<Interior>(std::move(ajustes))) {}
Cliente::~Cliente() = default;

asio::awaitable<Resultado<Respuesta>> Cliente::enviar(shell::App& app, const Peticion& p) {
  auto motor = motor_de(interior_, app.ejecutor());
  if (!motor) co_return fallo(AppError::red("no se pudo preparar la transferencia"));
  auto c = std::make_shared<Curso>();

  const bool post = p.metodo == Metodo::Post;
  // With no caller headers, a prebuilt list is taken: index 0 for GET, 1 for a form POST and 2 for
  // any other POST. The default-removal block below is then skipped.
  if (p.cabeceras.empty()) c->lista_fija = interior_->sin_cabeceras[!post ? 0 : p.formulario ? 1 : 2];
  bool tipo_propio = false;
  for (auto& h : p.cabeceras) {
    // An empty name, a name holding a colon, CR, LF or space, or a value holding CR or LF fails
    // before sending, so no header can spill into extra lines.
    if (h.nombre.empty() || h.nombre.find_first_of(":\r\n ") != std::string::npos ||
        h.valor.find_first_of("\r\n") != std::string::npos)
      co_return fallo(AppError::red("cabecera no válida: " + h.nombre));
    if (iguales_sin_mayusculas(h.nombre, "content-type")) tipo_propio = true;
    // In libcurl, "Name:" would drop the header; "Name;" sends it with an empty value.
    std::string linea = h.valor.empty() ? h.nombre + ";" : h.nombre + ": " + h.valor;
    c->lista = curl_slist_append(c->lista, linea.c_str());
  }
  // libcurl's own defaults are taken out: the request carries only what the caller set.
  if (!c->lista_fija) {
    c->lista = curl_slist_append(c->lista, "Accept:");
    c->lista = curl_slist_append(c->lista, "Expect:");
    // A form POST without its own type gets the urlencoded type; any other POST sends none.
    if (post && !tipo_propio)
      c->lista = curl_slist_append(c->lista,
                                   p.formulario ? "Content-Type: application/x-www-form-urlencoded" : "Content-Type:");
  }
  c->url = p.url;
  // The request's own limit, in milliseconds, replaces the client's.
  c->limite_ms = static_cast<long>(p.limite.value_or(interior_->ajustes.limite).count());
  c->post = post;
  if (c->post && p.formulario) c->enviado = base::url::codificar_formulario(*p.formulario);

  // `fin`: the transfer has ended and left the multi handle (a failure, or a body that came whole).
  auto cabeza = lanzar(motor, c);
  const bool fin = co_await std::move(cabeza);
  if (!c->cabecera_completa) {
    // Without a complete head, an ended transfer reports its own result and an unfinished one
    // reports a receive error. An OK result becomes "weird server reply", so the failure never
    // reads as success.
    CURLcode code = fin ? c->resultado : CURLE_RECV_ERROR;
    if (code == CURLE_OK) code = CURLE_WEIRD_SERVER_REPLY;
    co_return fallo(AppError::red(c->descripcion(code)));
  }
  auto t = std::make_shared<Transferencia>(std::move(motor), std::move(c), fin);
  co_return Respuesta(app, std::move(t));
}

// ---- the shared client

std::expected<std::shared_ptr<Cliente>, std::string> construir_cliente() {
  // The global init runs once per process, and its result is kept for later calls.
  static const CURLcode inicio = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (inicio != CURLE_OK) return std::unexpected(std::string("curl_global_init: ") + curl_easy_strerror(inicio));
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  if (!v || !(v->features & CURL_VERSION_SSL)) return std::unexpected(std::string("libcurl sin TLS"));

  Cliente::Ajustes ajustes;
  std::string error;
  // A failure to read the roots returns the shell's text as the build error.
  auto raices = shell::leer_raices(&error);
  if (!raices) return std::unexpected(error);
  ajustes.raices = std::move(*raices);
  return std::make_shared<Cliente>(std::move(ajustes));
}

Resultado<std::shared_ptr<Cliente>> cliente() {
  static Celda<Cliente> celda;
  // The build runs once; a failure is kept and given back as `Interno` on every call.
  return celda.obtener(construir_cliente);
}

}  // namespace kestrova::http
