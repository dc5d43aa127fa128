// The panel side of the products: the person's product list, finding a product, joining an in-product
// path, and the launch URL of a new product view through the panel's sign-in bridge page.
#include "productos/productos.hpp"

#include "acceso/enlaces.hpp"
#include "acceso/sesion.hpp"
#include "nucleo/http.hpp"
#include "nucleo/lector_json.hpp"
#include "nucleo/panel.hpp"
#include "nucleo/soporte.hpp"

namespace kestrova::productos {

namespace {

// Parses a URL and turns a parse failure into an internal error whose message quotes the rejected
// text.
Resultado<base::url::Url> analizar(std::string_view texto) {
  auto u = base::url::analizar(texto);
  if (!u) return fallo(AppError::interno("URL no válida: " + std::string(texto)));
  return std::move(*u);
}

// True only when the text parses with the https scheme and a non-empty host; leer_respuesta uses
// it to drop unsuitable entries without failing.
bool es_https_con_host(std::string_view texto) {
  auto u = base::url::analizar(texto);
  return u && u->esquema == "https" && !u->host.empty();
}

// Valid UTF-8 is returned untouched; any other byte string is decoded and re-encoded through
// soporte before it is parsed as JSON or shown as error text.
std::string texto_de(std::string bytes) {
  if (soporte::utf8_valido(bytes)) return bytes;
  return soporte::codificar(soporte::decodificar(bytes));
}

// A member that must be a string.
std::expected<std::string, std::string> texto_requerido(const Json& o, const char* clave) {
  // An absent key gives a "missing field" message; a present value of the wrong type gives
  // Decodificar's own error.
  auto i = o.find(clave);
  if (i == o.end()) return std::unexpected(std::string("missing field `") + clave + "`");
  return Decodificar<std::string>::desde(*i);
}

// A member that may be absent or null.
std::expected<std::optional<std::string>, std::string> texto_opcional(const Json& o, const char* clave) {
  auto i = o.find(clave);
  // Absent and null both read as no value; a present value that is not a string is still an error.
  if (i == o.end() || i->is_null()) return std::optional<std::string>{};
  auto t = Decodificar<std::string>::desde(*i);
  if (!t) return std::unexpected(t.error());
  return std::optional<std::string>(std::move(*t));
}

// Fields are read in a fixed order (clave, nombre, url, icono, servicio), and the first failing
// one's message is returned.
std::expected<Producto, std::string> producto_desde(const Json& o) {
  if (!o.is_object()) return std::unexpected(tipo_invalido(o, "struct Producto"));
  Producto p;
  auto clave = texto_requerido(o, "clave");
  if (!clave) return std::unexpected(clave.error());
  auto nombre = texto_requerido(o, "nombre");
  if (!nombre) return std::unexpected(nombre.error());
  auto url = texto_requerido(o, "url");
  if (!url) return std::unexpected(url.error());
  auto icono = texto_opcional(o, "icono");
  if (!icono) return std::unexpected(icono.error());
  auto servicio = texto_opcional(o, "servicio");
  if (!servicio) return std::unexpected(servicio.error());
  return Producto{std::move(*clave), std::move(*nombre), std::move(*url), std::move(*icono), std::move(*servicio)};
}

// The ticket of a ticket answer, or nothing.
std::optional<std::string> leer_ticket(std::string_view texto) {
  // A parse failure, a non-object answer, or a missing or non-string "ticket" all give nothing,
  // which makes destino fall back to the product's own URL.
  auto j = lector_json::leer(texto);
  if (!j || !j->is_object()) return std::nullopt;
  auto t = j->find("ticket");
  if (t == j->end() || !t->is_string()) return std::nullopt;
  return t->get<std::string>();
}

http::Cabecera autorizacion(const std::string& testigo) {
  return http::Cabecera{.nombre = "Authorization", .valor = "Bearer " + testigo, .sensible = true};
}

}  // namespace

// An absent icon or service is written as null, which texto_opcional reads back as absent.
Json json_de(const Producto& p) {
  Json j = Json::object();
  j["clave"] = p.clave;
  j["nombre"] = p.nombre;
  j["url"] = p.url;
  j["icono"] = p.icono ? Json(*p.icono) : Json(nullptr);
  j["servicio"] = p.servicio ? Json(*p.servicio) : Json(nullptr);
  return j;
}

// The account product is built here rather than taken from the panel's list, so buscar finds it
// even before any list has arrived.
Producto producto_de_cuenta() {
  return Producto{kClaveCuenta, "Cuenta", panel::url() + "/cuenta/eliminar", std::nullopt, std::nullopt};
}

Resultado<std::vector<Producto>> leer_respuesta(std::string_view texto) {
  auto j = lector_json::leer(texto);
  if (!j) return fallo(AppError::interno(j.error()));
  if (!j->is_object()) return fallo(AppError::interno(tipo_invalido(*j, "struct Respuesta")));
  auto lista = j->find("productos");
  if (lista == j->end()) return fallo(AppError::interno("missing field `productos`"));
  if (!lista->is_array()) return fallo(AppError::interno(tipo_invalido(*lista, "a sequence")));
  std::vector<Producto> r;
  for (const auto& e : *lista) {
    auto p = producto_desde(e);
    if (!p) return fallo(AppError::interno(p.error()));
    if (es_https_con_host(p->url)) r.push_back(std::move(*p));
  }
  return r;
}

// Fetches the list with the session's bearer token, records the hosts it names as internal, then
// replaces the shared list under its mutex.
asio::awaitable<Resultado<std::vector<Producto>>> productos_de_la_persona(shell::App& app) {
  auto testigo = co_await sesion::testigo_de_acceso(app);
  if (!testigo) co_return fallo(testigo.error());
  auto c = http::cliente();
  if (!c) co_return fallo(c.error());
  const std::string base = panel::url();
  http::Peticion p;
  p.url = base + "/api/oidc/productos";
  p.cabeceras.push_back(autorizacion(*testigo));
  auto r = co_await (*c)->enviar(app, p);
  if (!r) co_return fallo(r.error());
  const uint16_t estado = r->estado();
  // The 401 check comes before reading the body, so an expired token always reports unauthorized
  // and never a panel error.
  if (estado == 401) co_return fallo(AppError::unauthorized());
  auto cuerpo = co_await http::cuerpo_acotado(std::move(*r), kLimiteDeLista);
  // A non-2xx status wins over a body read error; the body, when it could be read within
  // kLimiteDeLista, becomes the error text, and is empty otherwise.
  if (estado < 200 || estado > 299) co_return fallo(AppError::panel(estado, cuerpo ? texto_de(*cuerpo) : ""));
  if (!cuerpo) co_return fallo(http::error_de_cuerpo(cuerpo.error(), kLimiteDeLista));
  auto lista = leer_respuesta(texto_de(std::move(*cuerpo)));
  if (!lista) co_return fallo(lista.error());

  std::set<std::string> internos;
  // Every kept url passed es_https_con_host in leer_respuesta, so dereferencing the parse result
  // here is backed by that check.
  for (const auto& prod : *lista) internos.insert(base::url::analizar(prod.url)->host);
  if (auto b = base::url::analizar(base); b && !b->host.empty()) internos.insert(b->host);
  // The internal hosts are set before the list is swapped, and the mutex is held only for the
  // copy.
  Productos& productos = app.estado<Productos>();
  productos.fijar_internos(std::move(internos));
  {
    auto guardia = co_await productos.lista_mutex.bloquear();
    productos.lista = *lista;
  }
  co_return std::move(*lista);
}

namespace {
Resultado<Producto> en_la_lista(const Productos& productos, const std::string& clave) {
  // Linear scan: with duplicate keys, the first entry wins.
  for (const auto& p : productos.lista)
    if (p.clave == clave) return p;
  return fallo(AppError::interno("producto desconocido: " + clave));
}
}  // namespace

// The account key is answered without waiting for the list's mutex.
asio::awaitable<Resultado<Producto>> buscar(Productos& productos, std::string clave) {
  if (clave == kClaveCuenta) co_return producto_de_cuenta();
  auto guardia = co_await productos.lista_mutex.bloquear();
  co_return en_la_lista(productos, clave);
}

std::optional<Resultado<Producto>> buscar_sin_esperar(Productos& productos, const std::string& clave) {
  if (clave == kClaveCuenta) return producto_de_cuenta();
  // Nothing here means only that the mutex was busy, not that the product is unknown; a missing
  // product is an error result.
  auto guardia = productos.lista_mutex.intentar();
  if (!guardia) return std::nullopt;
  return en_la_lista(productos, clave);
}

// Without a route the product is returned unchanged; with one, the joined URL must stay https on
// the product's origin, so a route that resolves to another host is rejected.
Resultado<Producto> url_con_ruta(const Producto& producto, const std::optional<std::string>& ruta) {
  if (!ruta) return producto;
  if (!enlaces::ruta_valida(*ruta)) return fallo(AppError::interno("ruta no válida"));
  auto u = analizar(producto.url);
  if (!u) return fallo(u.error());
  auto unida = base::url::unir(*u, *ruta);
  if (!unida) return fallo(AppError::interno("URL no válida: " + *ruta));
  if (unida->esquema != "https" || unida->origen() != u->origen())
    return fallo(AppError::interno("la ruta sale del origen del producto"));
  Producto r = producto;
  r.url = unida->texto;
  return r;
}

// Only a missing token, a 401 or a failed bridge URL fail here; any other problem with the client,
// request, status, body or ticket opens the product's own URL.
asio::awaitable<Resultado<base::url::Url>> destino(shell::App& app, Producto producto) {
  auto propia = analizar(producto.url);
  if (!propia) co_return fallo(propia.error());
  auto testigo = co_await sesion::testigo_de_acceso(app);
  if (!testigo) co_return fallo(testigo.error());
  auto c = http::cliente();
  if (!c) co_return std::move(*propia);
  const std::string base = panel::url();
  http::Peticion p;
  p.metodo = http::Metodo::Post;
  p.url = base + "/api/oidc/ticket";
  p.cabeceras.push_back(autorizacion(*testigo));
  p.limite = std::chrono::seconds(10);
  auto r = co_await (*c)->enviar(app, p);
  if (!r) co_return std::move(*propia);
  const uint16_t estado = r->estado();
  if (estado == 401) co_return fallo(AppError::unauthorized());
  if (estado < 200 || estado > 299) co_return std::move(*propia);
  auto cuerpo = co_await http::cuerpo_limitado(std::move(*r), kLimiteDeTicket);
  if (!cuerpo) co_return std::move(*propia);
  auto ticket = leer_ticket(texto_de(std::move(*cuerpo)));
  if (!ticket) co_return std::move(*propia);
  auto puente = url_con_ticket(*ticket, volver_de(producto.url, base));
  if (!puente) co_return fallo(puente.error());
  // Before any product list the internal hosts may be empty: the bridge page must load inside the view
  // whatever the service domain says, or its ticket would be handed to the system browser.
  app.estado<Productos>().sumar_interno(puente->host);
  co_return std::move(*puente);
}

// Appends ticket and volver as form-encoded pairs to the panel's /app/entrar, before any fragment.
Resultado<base::url::Url> url_con_ticket(std::string_view ticket, std::string_view volver) {
  auto u = analizar(panel::url() + "/app/entrar");
  if (!u) return fallo(u.error());
  const std::string pares =
      base::url::codificar_formulario({{"ticket", std::string(ticket)}, {"volver", std::string(volver)}});
  std::string t = u->texto;
  std::string fragmento;
  if (auto almohadilla = t.find('#'); almohadilla != std::string::npos) {
    fragmento = t.substr(almohadilla);
    t.erase(almohadilla);
  }
  std::string consulta = u->consulta.value_or("");
  consulta += consulta.empty() ? pares : "&" + pares;
  // No query gives "?", a bare "?" gives nothing, and an existing query gives "&", so
  // ".../app/entrar" becomes ".../app/entrar?ticket=…&volver=…".
  t += (u->consulta ? (u->consulta->empty() ? "" : "&") : "?") + pares;
  // Reparsing fills the remaining fields, and a failure is returned as is.
  auto r = analizar(t + fragmento);
  if (!r) return r;
  // The parser writes unreserved bytes unescaped ("%7E" reads "~"): keep the pairs as they were encoded.
  r->consulta = std::move(consulta);
  r->texto = std::move(t) + fragmento;
  return r;
}

std::string volver_de(std::string_view url, std::string_view base) {
  auto u = base::url::analizar(url);
  auto b = base::url::analizar(base);
  if (!u || !b || u->origen().empty() || u->origen() != b->origen()) return std::string(url);
  std::string r = u->ruta;
  if (u->consulta) r += "?" + *u->consulta;
  return r;
}

// Registers one asynchronous command that returns the person's products as a JSON array.
std::vector<Fila> filas_del_panel() {
  std::vector<Fila> f;
  f.push_back(asincrono("productos_de_la_persona", [](Llamador quien) -> asio::awaitable<Resultado<Json>> {
    auto lista = co_await productos_de_la_persona(quien.app);
    if (!lista) co_return fallo(lista.error());
    Json r = Json::array();
    for (const auto& p : *lista) r.push_back(json_de(p));
    co_return r;
  }));
  return f;
}

}  // namespace kestrova::productos
