/*
 * Handles a product view that has lost its session. `reentrar` consults a per-key limiter and
 * launches `reentrada`. That task either asks the hooks for a fresh destination and navigates the
 * view there, or falls back to `volver_a_entrar`, which leaves a pending link, saves the page
 * fragment, posts a notice and signs out locally. A saved fragment waits in `HashPendiente` under
 * the product key until `restaurar_hash` checks it with `decidir` against the page that loaded and
 * evaluates a script that sets `location.hash`. The notice waits in `AvisoDeSesion` until the
 * `aviso_de_sesion` command takes it.
 */
#include "acceso/reentrada.hpp"

#include "acceso/enganches.hpp"
#include "acceso/enlaces.hpp"
#include "acceso/sesion.hpp"
#include "base/caracteres.hpp"

namespace kestrova {

Json CierreDeSesion::json() const { return Json{{"motivo", motivo}, {"nombre", nombre}}; }

namespace reentrada {

namespace {

using base::tiene_control;

}  // namespace

// ---- limiter

bool Limite::permitir(const std::string& clave, shell::Instante ahora) {
  std::lock_guard lock(mutex_);
  // `operator[]` creates an empty deque for a new key, and keys are never removed from the map.
  auto& sellos = sellos_[clave];
  // Stamps are appended in call order, so expired ones sit at the front. The cast truncates: with
  // a 60 s window, a stamp 60 s old is dropped, while one 59.9 s old counts as 59 s and stays.
  while (!sellos.empty() && std::chrono::duration_cast<std::chrono::seconds>(ahora - sellos.front()) >= kVentana)
    sellos.pop_front();
  // A refused call records no stamp, so a key at the limit becomes allowed again 60 s after its
  // oldest allowed stamp.
  if (sellos.size() >= kMaximo) return false;
  sellos.push_back(ahora);
  return true;
}

Limite& limite() {
  // A function-local static is initialised once, on first call, even when threads race to it.
  static Limite l;
  return l;
}

// ---- fragments

std::string ruta_y_query(const base::url::Url& url) {
  std::string r = url.ruta;
  // A present but empty query still adds the "?": "/a?" is a different route from "/a".
  if (url.consulta) r += "?" + *url.consulta;
  return r;
}

std::string pagina_de_vuelta(const std::optional<base::url::Url>& actual, const std::string& url_producto) {
  auto producto = base::url::analizar(url_producto);
  // An unparseable product URL is returned as it stands.
  if (!producto) return url_producto;
  if (actual && actual->esquema == "https" && actual->origen() == producto->origen() && actual->usuario.empty())
    return actual->texto;
  return url_producto;
}

std::optional<std::string> ruta_para_pendiente(const std::optional<base::url::Url>& url) {
  if (!url) return std::nullopt;
  std::string r = ruta_y_query(*url);
  // The root is excluded, so a pending link never points at "/".
  if (r == "/" || !enlaces::ruta_valida(r)) return std::nullopt;
  return r;
}

std::optional<Retorno> retorno_de(const base::url::Url& url, shell::Instante ahora) {
  if (!url.fragmento || url.fragmento->empty()) return std::nullopt;
  std::string hash = "#" + *url.fragmento;
  // The limit counts the "#", so the fragment itself may be at most 499 bytes; control characters
  // are refused.
  if (hash.size() > 500 || tiene_control(hash)) return std::nullopt;
  return Retorno{.origen = url.origen(), .ruta = ruta_y_query(url), .hash = std::move(hash), .guardado = ahora};
}

Decision decidir(const Retorno& r, const base::url::Url& u, shell::Instante ahora) {
  // Anything older than 600 s is dropped, whatever page loaded.
  if (ahora - r.guardado > kValidezHash) return Descartar{};
  // `NoAplica` leaves the entry in place, so a later load of the right page can still use it.
  if (u.origen() != r.origen || ruta_y_query(u) != r.ruta) return NoAplica{};
  // The loaded page already shows the saved fragment, so there is nothing to restore.
  if (u.fragmento && "#" + *u.fragmento == r.hash) return Descartar{};
  std::string literal;
  try {
    // The JSON string form is a quoted, escaped literal; "#sec" becomes "\"#sec\"", giving
    // `location.hash = "#sec";`. A dump that throws drops the entry.
    literal = Json(r.hash).dump();
  } catch (const std::exception&) {
    return Descartar{};
  }
  return Restaurar{"location.hash = " + literal + ";"};
}

void guardar_hash(shell::App& app, const std::string& clave, const std::optional<base::url::Url>& url) {
  if (!url) return;
  auto r = retorno_de(*url, app.ahora());
  if (!r) return;
  auto& h = app.estado<HashPendiente>();
  std::lock_guard lock(h.mutex);
  h.mapa.insert_or_assign(clave, std::move(*r));
}

void restaurar_hash(shell::App& app, const std::string& clave, const std::string& etiqueta,
                    const std::string& cargada) {
  std::optional<std::string> guion;
  {
    auto& h = app.estado<HashPendiente>();
    std::lock_guard lock(h.mutex);
    auto i = h.mapa.find(clave);
    if (i == h.mapa.end()) return;
    auto u = base::url::analizar(cargada);
    if (!u) return;  // an unreadable URL is not the saved page
    Decision d = decidir(i->second, *u, app.ahora());
    if (std::holds_alternative<NoAplica>(d)) return;
    if (auto* r = std::get_if<Restaurar>(&d)) guion = std::move(r->guion);
    // Reached for both `Descartar` and `Restaurar`, so the entry is used at most once.
    h.mapa.erase(i);
  }
  // The script runs after the lock is released, so the view call never happens while `h.mutex` is
  // held.
  if (guion) (void)app.vista_evaluar(etiqueta, *guion);
}

// ---- re-entry

void reentrar(shell::App& app, const std::string& clave) {
  // The limiter is consulted before the task starts, so the stamp carries the time of the call.
  const bool permitida = limite().permitir(clave, app.ahora());
  app.lanzar(reentrada(app, clave, permitida));
}

asio::awaitable<void> volver_a_entrar(shell::App& app, std::string clave, std::string motivo,
                                      std::optional<base::url::Url> actual) {
  auto producto = co_await app.estado<Enganches>().buscar(app, clave);
  // An unknown product leaves the notice with an empty name.
  std::string nombre = producto ? producto->nombre : std::string();
  enlaces::dejar_pendiente(app, Enlace{.clave = clave, .ruta = ruta_para_pendiente(actual)});
  guardar_hash(app, clave, actual);
  {
    auto& a = app.estado<AvisoDeSesion>();
    std::lock_guard lock(a.mutex);
    // The notice is stored before the sign-out and the "sesion-caducada" event, so it is already
    // there when the event goes out.
    a.aviso = CierreDeSesion{.motivo = std::move(motivo), .nombre = std::move(nombre)};
  }
  co_await sesion::cerrar_localmente(app);
  eventos::sesion_caducada(app);
}

asio::awaitable<void> reentrada(shell::App& app, std::string clave, bool permitida) {
  if (!permitida) {
    std::string motivo = "reentrada";
    std::optional<base::url::Url> sin_url;
    // Without a URL, no pending route and no fragment are saved.
    co_await volver_a_entrar(app, clave, std::move(motivo), std::move(sin_url));
    co_return;
  }
  const Enganches& enganches = app.estado<Enganches>();
  auto producto = co_await enganches.buscar(app, clave);
  if (!producto) co_return;
  const std::string etiqueta = enganches.etiqueta(clave);
  // A view that no longer exists ends the task silently.
  if (!app.existe_vista(etiqueta)) co_return;
  std::optional<base::url::Url> actual;
  if (auto u = app.vista_url(etiqueta)) actual = base::url::analizar(*u);
  // The fragment is saved before navigating, so `restaurar_hash` can put it back once the view
  // returns to this page.
  guardar_hash(app, clave, actual);
  std::string vuelta = pagina_de_vuelta(actual, producto->url);
  auto destino = co_await enganches.destino(app, clave, std::move(vuelta));
  if (destino) {
    (void)app.vista_navegar(etiqueta, destino->texto);
    co_return;
  }
  // Only an unauthorized refusal forces the sign-out; other errors leave the view as it is.
  if (destino.error().es<AppError::Unauthorized>()) {
    std::string motivo = "caducada";
    co_await volver_a_entrar(app, clave, std::move(motivo), std::move(actual));
  }
}

// ---- command

std::vector<Fila> filas() {
  return {
      sincrono("aviso_de_sesion",
               [](Llamador& quien) -> Resultado<Json> {
                 auto& a = quien.app.estado<AvisoDeSesion>();
                 std::optional<CierreDeSesion> aviso;
                 {
                   std::lock_guard lock(a.mutex);
                   // Exchanging with `nullopt` empties the slot, so each notice is handed out once
                   // and a second call gets null.
                   aviso = std::exchange(a.aviso, std::nullopt);
                 }
                 return aviso ? aviso->json() : Json(nullptr);
               }),
  };
}

}  // namespace reentrada
}  // namespace kestrova
