/*
 * Reads URLs of the app's own scheme into open or scan actions and keeps the latest open link for
 * the front-end. interpretar, abrir and escanear parse the text and check scheme and host. They
 * then validate key, path and query pieces with the helpers here, giving nothing at the first
 * failure. recibir acts on open links only: it stores the link in Pendiente, raises "main" and
 * emits the event, and the enlace_pendiente command takes the link out once.
 */
#include "acceso/enlaces.hpp"

#include "acceso/escaner.hpp"
#include "base/ascii.hpp"
#include "base/caracteres.hpp"
#include "nucleo/soporte.hpp"

#include <algorithm>
#include <array>

namespace kestrova {

Json Enlace::json() const { return Json{{"clave", clave}, {"ruta", ruta ? Json(*ruta) : Json(nullptr)}}; }

void Pendiente::poner(Enlace e) {
  std::lock_guard lock(mutex_);
  enlace_ = std::move(e);
}

std::optional<Enlace> Pendiente::tomar() {
  std::lock_guard lock(mutex_);
  // Moving out of an optional leaves it engaged, so reset is needed for a second tomar to find
  // nothing.
  std::optional<Enlace> e = std::move(enlace_);
  enlace_.reset();
  return e;
}

namespace enlaces {

namespace {

constexpr std::array<std::string_view, 13> kFormatos = {"qr",      "itf",     "ean8",      "upca",   "upce",
                                                        "ean13",   "aztec",   "code39",    "code93", "pdf417",
                                                        "code128", "codabar", "datamatrix"};

using base::ascii::minusculas;

// Well-formed UTF-8 with no control or white-space character and none of `prohibidos`.
bool caracteres_permitidos(std::string_view s, std::u32string_view prohibidos) {
  if (!soporte::utf8_valido(s)) return false;
  for (char32_t c : soporte::decodificar(s))
    if (base::es_control(c) || soporte::es_espacio(c) || prohibidos.find(c) != std::u32string_view::npos) return false;
  return true;
}

bool clave_valida(std::string_view clave) {
  // The key must be one to 40 bytes of lower-case ASCII letters, digits, "_" and "-", so "Tienda"
  // fails on its capital.
  if (clave.empty() || clave.size() > 40) return false;
  return std::all_of(clave.begin(), clave.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

bool param_valido(std::string_view p) {
  // The names "error" and "cancelado" are refused outright.
  if (p.empty() || p.size() > 20 || p == "error" || p == "cancelado") return false;
  return std::all_of(p.begin(), p.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

std::optional<std::vector<std::string>> leer_formatos(std::string_view valor) {
  std::vector<std::string> r;
  std::size_t i = 0;
  // The <= visits the piece after a trailing comma, and "" yields one empty piece and so an empty
  // list. Each piece is trimmed and lowercased, empty ones are skipped and duplicates count. "QR,
  // ean13,," gives qr and ean13; an unknown or ninth name gives nothing.
  while (i <= valor.size()) {
    std::size_t fin = valor.find(',', i);
    if (fin == std::string_view::npos) fin = valor.size();
    std::string nombre =
        minusculas(soporte::codificar(soporte::recortar(soporte::decodificar(valor.substr(i, fin - i)))));
    if (!nombre.empty()) {
      if (std::find(kFormatos.begin(), kFormatos.end(), nombre) == kFormatos.end()) return std::nullopt;
      r.push_back(std::move(nombre));
      if (r.size() > 8) return std::nullopt;
    }
    i = fin + 1;
  }
  return r;
}

// The first segment of the path as the text writes it (the parser decodes some escapes).
std::string_view clave_escrita(std::string_view url) {
  const auto autoridad = url.find("//");
  if (autoridad == std::string_view::npos) return {};
  url.remove_prefix(autoridad + 2);
  const auto ruta = url.find_first_of("/?#");
  if (ruta == std::string_view::npos || url[ruta] != '/') return {};
  url.remove_prefix(ruta + 1);
  return url.substr(0, url.find_first_of("/?#"));
}

std::optional<Accion> abrir_analizada(const base::url::Url& url, std::string_view texto) {
  std::string_view ruta = url.ruta;
  if (!ruta.starts_with('/')) return std::nullopt;
  ruta.remove_prefix(1);
  const auto barra = ruta.find('/');
  const std::string_view clave = ruta.substr(0, barra);
  // After the key, only an empty remainder or one starting with "/" passes: "/tienda" and
  // "/tienda/" do, "/tienda/x" does not.
  if (barra != std::string_view::npos) {
    const std::string_view resto = ruta.substr(barra + 1);
    if (!resto.empty() && resto.front() != '/') return std::nullopt;
  }
  // Comparing with the key as written rejects a key the parser reached by decoding an escape, such
  // as "ti%65nda".
  if (!clave_valida(clave) || clave_escrita(texto) != clave) return std::nullopt;
  Enlace e{std::string(clave), std::nullopt};
  if (url.consulta) {
    for (auto& [k, v] : base::url::pares(*url.consulta)) {
      // Only the first "ruta" pair counts; if it fails ruta_valida the whole link is refused, and
      // later pairs are never read.
      if (k != "ruta") continue;
      if (!ruta_valida(v)) return std::nullopt;
      e.ruta = std::move(v);
      break;
    }
  }
  return Accion{Abrir{std::move(e)}};
}

std::optional<Accion> escanear_analizada(const base::url::Url& url) {
  if (!url.ruta.empty() && url.ruta != "/") return std::nullopt;
  if (!url.consulta) return std::nullopt;
  const auto pares = base::url::pares(*url.consulta);
  if (pares.empty()) return std::nullopt;
  const std::string *param = nullptr, *volver = nullptr, *formatos = nullptr;
  for (const auto& [k, v] : pares) {
    if (k == "param" && !param) param = &v;
    if (k == "volver" && !volver) volver = &v;
    if (k == "formatos" && !formatos) formatos = &v;
  }
  if (!volver) return std::nullopt;
  const auto partes = escaner::partir_volver(*volver);
  if (!ruta_valida(partes.ruta)) return std::nullopt;
  // A "#" with nothing after it gives an empty fragment, which fragmento_valido refuses.
  if (partes.fragmento && !fragmento_valido(*partes.fragmento)) return std::nullopt;
  if (param && !param_valido(*param)) return std::nullopt;
  std::vector<std::string> lista;
  if (formatos) {
    auto l = leer_formatos(*formatos);
    if (!l) return std::nullopt;
    lista = std::move(*l);
  }
  // volver is kept whole, fragment included, and the result key defaults to "codigo"; without
  // formatos the list is empty.
  return Accion{Escanear{*volver, param ? *param : std::string("codigo"), std::move(lista)}};
}

// The URL of the app's scheme with the given host, parsed.
std::optional<base::url::Url> del_esquema(std::string_view url, std::string_view host) {
  auto u = base::url::analizar(url);
  // The host must match exactly, so abrir refuses a scan link and escanear an open one.
  if (!u || u->esquema != kEsquema || u->host != host) return std::nullopt;
  return u;
}

}  // namespace

bool ruta_valida(std::string_view ruta) {
  if (ruta.empty() || ruta.front() != '/') return false;
  if (ruta.starts_with("//") || ruta.size() > 1000) return false;
  if (!caracteres_permitidos(ruta, U"#@\\")) return false;
  // A lower-case copy makes the escape search ignore case: "/a/%2E%2E" fails on "%2e".
  const std::string baja = minusculas(ruta);
  for (std::string_view p : {"..", "%2e", "%2f", "%5c"})
    if (baja.find(p) != std::string::npos) return false;
  return ruta.find("://") == std::string_view::npos;
}

bool fragmento_valido(std::string_view f) {
  if (f.empty() || f.front() != '/' || f.starts_with("//") || f.size() > 200) return false;
  if (f.find("..") != std::string_view::npos || f.find("://") != std::string_view::npos) return false;
  return caracteres_permitidos(f, U"\\#");
}

std::optional<Accion> abrir(std::string_view url) {
  auto u = del_esquema(url, "abrir");
  return u ? abrir_analizada(*u, url) : std::nullopt;
}

std::optional<Accion> escanear(std::string_view url) {
  auto u = del_esquema(url, "escanear");
  return u ? escanear_analizada(*u) : std::nullopt;
}

std::optional<Accion> interpretar(std::string_view url) {
  auto u = base::url::analizar(url);
  if (!u || u->esquema != kEsquema || u->host.empty()) return std::nullopt;
  if (u->host == "abrir") return abrir_analizada(*u, url);
  if (u->host == "escanear") return escanear_analizada(*u);
  return std::nullopt;
}

void dejar_pendiente(shell::App& app, Enlace enlace) { app.estado<Pendiente>().poner(std::move(enlace)); }

void recibir(shell::App& app, const std::string& url) {
  auto accion = interpretar(url);
  if (!accion) return;
  const auto* a = std::get_if<Abrir>(&*accion);
  if (!a) return;  // a scan request: checked, nothing acts on it here
  // The link is stored before the event and stays pending until enlace_pendiente takes it; a later
  // link replaces it.
  dejar_pendiente(app, a->enlace);
  // Raising "main" ignores the three results, and it is skipped when the window does not exist.
  if (app.existe_ventana("main")) {
    (void)app.ventana_desminimizar("main");
    (void)app.ventana_mostrar("main");
    (void)app.ventana_enfocar("main");
  }
  eventos::abrir_producto(app, a->enlace.json());
}

std::vector<Fila> filas() {
  std::vector<Fila> f;
  f.push_back(sincrono("enlace_pendiente", [](Llamador& quien) -> Resultado<Json> {
    // tomar empties the slot, so a second call answers null until another link arrives.
    auto e = quien.app.estado<Pendiente>().tomar();
    return e ? e->json() : Json(nullptr);
  }));
  return f;
}

}  // namespace enlaces

}  // namespace kestrova
