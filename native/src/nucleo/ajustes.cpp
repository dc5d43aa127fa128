/*
 * Reads, normalises and saves the settings file, and provides `ajustes_leer` and
 * `ajustes_guardar`. Text is checked for UTF-8 and a leading byte-order mark, then parsed and
 * decoded key by key into `Ajustes`. `sanear` then clamps the zooms, filters the recents and
 * cleans the clipboard entries. Saving runs `sanear` again and writes a pretty-printed form
 * through a whole-file replace. Saves to the same path are put in order by `Turnos`: a place is
 * taken on the calling thread when the command arrives, and the write waits for its turn on the
 * runtime before running on the blocking pool.
 */
#include "nucleo/ajustes.hpp"

#include "base/sincro.hpp"
#include "nucleo/lector_json.hpp"
#include "nucleo/soporte.hpp"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

namespace kestrova {

namespace {

// Limits applied by `sanear`. The last three are counted in code points after trimming.
constexpr std::size_t kMaxRecientes = 6;
constexpr std::size_t kMaxClave = 40;
constexpr std::size_t kMaxEntradas = 12;
constexpr std::size_t kMaxId = 64;
constexpr std::size_t kMaxTexto = 2000;
constexpr std::size_t kMaxEtiqueta = 80;

double acotar(double v, double minimo, double maximo) {
  if (!std::isfinite(v)) return 1.0;
  return std::clamp(v, minimo, maximo);
}

// A valid key is 1 to 40 characters, each a lowercase ASCII letter, a digit, an underscore or a
// hyphen; an uppercase letter or any non-ASCII byte rejects the key.
bool clave_valida(const std::string& k) {
  if (k.empty() || k.size() > kMaxClave) return false;
  for (char c : k)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

// Trimmed first, then cut; the cut is not trimmed again.
std::string limpiar(const std::string& s, std::size_t maximo) {
  // Works on code points, so the cut never splits a multi-byte UTF-8 sequence; a 2001-character
  // text keeps its first 2000.
  std::u32string t = soporte::recortar(soporte::decodificar(s));
  if (t.size() > maximo) t.resize(maximo);
  return soporte::codificar(t);
}

std::unexpected<std::string> error_en(std::string_view clave, const Json& v, std::string_view esperado) {
  return std::unexpected(tipo_invalido(v, esperado) + " at `" + std::string(clave) + "`");
}

// Unknown keys are ignored, and missing keys keep their defaults (empty id and text, no label, not
// pinned). `sanear` later drops an entry with an empty id or text; a null label clears the label.
std::expected<ElementoPortapapeles, std::string> entrada_desde_json(const Json& v) {
  if (!v.is_object()) return std::unexpected(tipo_invalido(v, "struct ElementoPortapapeles"));
  ElementoPortapapeles e;
  for (const auto& [k, x] : v.items()) {
    if (k == "id" || k == "texto") {
      if (!x.is_string()) return error_en(k, x, "a string");
      (k == "id" ? e.id : e.texto) = x.get<std::string>();
    } else if (k == "etiqueta") {
      if (x.is_null())
        e.etiqueta.reset();
      else if (x.is_string())
        e.etiqueta = x.get<std::string>();
      else
        return error_en(k, x, "a string or null");
    } else if (k == "fijado") {
      if (!x.is_boolean()) return error_en(k, x, "a boolean");
      e.fijado = x.get<bool>();
    }
  }
  return e;
}

}  // namespace

// Recents keep the first 6 valid, distinct keys in their order. Invalid keys and duplicates use no
// slot, so ["a","A","a","b"] gives ["a","b"].
Ajustes Ajustes::sanear(Ajustes a) {
  // Any other theme falls back to "sistema".
  if (a.tema != "claro" && a.tema != "oscuro" && a.tema != "sistema") a.tema = "sistema";
  a.zoom_ui = acotar(a.zoom_ui, 0.7, 1.5);
  if (a.zoom_productos) a.zoom_productos = acotar(*a.zoom_productos, kZoomProductosMinimo, kZoomProductosMaximo);

  std::vector<std::string> recientes;
  for (auto& k : a.recientes) {
    if (recientes.size() == kMaxRecientes) break;
    if (!clave_valida(k)) continue;
    if (std::find(recientes.begin(), recientes.end(), k) != recientes.end()) continue;
    recientes.push_back(std::move(k));
  }
  a.recientes = std::move(recientes);

  std::vector<ElementoPortapapeles> entradas;
  std::set<std::string> ids;
  for (auto& e : a.portapapeles) {
    // The limit counts only kept entries, so skipped entries do not use any of the 12 places.
    if (entradas.size() == kMaxEntradas) break;
    // Id and text are cleaned before the checks below. A whitespace-only id therefore counts as
    // empty, and ids that differ only in surrounding spaces count as duplicates.
    ElementoPortapapeles limpia{limpiar(e.id, kMaxId), limpiar(e.texto, kMaxTexto), std::nullopt, e.fijado};
    if (e.etiqueta) {
      std::string etiqueta = limpiar(*e.etiqueta, kMaxEtiqueta);
      // A label that trims to nothing is dropped rather than kept as an empty string.
      if (!etiqueta.empty()) limpia.etiqueta = std::move(etiqueta);
    }
    if (limpia.id.empty() || limpia.texto.empty()) continue;
    // The first entry with a given cleaned id wins; later ones are skipped.
    if (!ids.insert(limpia.id).second) continue;
    entradas.push_back(std::move(limpia));
  }
  a.portapapeles = std::move(entradas);
  return a;
}

namespace ajustes {

Resultado<std::string> ruta(shell::App& app) {
  const std::string& carpeta = app.carpetas().config;
  // An empty configuration folder is an internal error, and each caller chooses its own fallback.
  if (carpeta.empty()) return fallo(AppError::interno("the configuration folder could not be resolved"));
  return carpeta + "/ajustes.json";
}

std::expected<Ajustes, std::string> desde_json(const Json& v) {
  if (!v.is_object()) return std::unexpected(tipo_invalido(v, "struct Ajustes"));
  Ajustes a;
  // Keys are decoded in the object's iteration order and unknown keys are ignored. The first
  // malformed known key stops the whole decode with a message naming that key.
  for (const auto& [k, x] : v.items()) {
    if (k == "tema") {
      if (!x.is_string()) return error_en(k, x, "a string");
      a.tema = x.get<std::string>();
    } else if (k == "zoomUi") {
      // Any JSON number is accepted, integers included; the range is left to `sanear`.
      if (!x.is_number()) return error_en(k, x, "f64");
      a.zoom_ui = x.get<double>();
    } else if (k == "zoomProductos") {
      if (x.is_null())
        a.zoom_productos.reset();
      else if (x.is_number())
        a.zoom_productos = x.get<double>();
      else
        return error_en(k, x, "f64 or null");
    } else if (k == "recientes") {
      if (!x.is_array()) return error_en(k, x, "a sequence");
      a.recientes.clear();
      for (const auto& r : x) {
        if (!r.is_string()) return error_en(k, r, "a string");
        a.recientes.push_back(r.get<std::string>());
      }
    } else if (k == "portapapeles") {
      if (!x.is_array()) return error_en(k, x, "a sequence");
      a.portapapeles.clear();
      for (const auto& e : x) {
        auto entrada = entrada_desde_json(e);
        // The entry's own message gets " in `portapapeles`" appended, so a bad id reads "... at
        // `id` in `portapapeles`".
        if (!entrada) return std::unexpected(entrada.error() + " in `portapapeles`");
        a.portapapeles.push_back(std::move(*entrada));
      }
    }
  }
  return a;
}

std::expected<Ajustes, std::string> desde_texto(std::string_view texto) {
  // UTF-8 is checked first, so invalid bytes are reported before any parse is tried.
  if (!soporte::utf8_valido(texto)) return std::unexpected("stream did not contain valid UTF-8");
  // The JSON reader would skip a byte-order mark; the file may hold nothing but white space around the value.
  if (texto.starts_with("\xEF\xBB\xBF")) return std::unexpected("expected value at line 1 column 1");

  auto valor = lector_json::leer(texto);
  if (!valor) return std::unexpected(std::move(valor.error()));
  return desde_json(*valor);
}

// Every field is always written, with null for an absent product zoom or label, so the output
// reads back through `desde_json`.
Json a_json(const Ajustes& a) {
  Json j = Json::object();
  j["tema"] = a.tema;
  j["zoomUi"] = a.zoom_ui;
  j["zoomProductos"] = a.zoom_productos ? Json(*a.zoom_productos) : Json(nullptr);
  j["recientes"] = Json::array();
  for (const auto& r : a.recientes) j["recientes"].push_back(r);
  j["portapapeles"] = Json::array();
  for (const auto& e : a.portapapeles) {
    Json o = Json::object();
    o["id"] = e.id;
    o["texto"] = e.texto;
    o["etiqueta"] = e.etiqueta ? Json(*e.etiqueta) : Json(nullptr);
    o["fijado"] = e.fijado;
    j["portapapeles"].push_back(std::move(o));
  }
  return j;
}

namespace {

// The shortest text that reads back to the same double, whole numbers with ".0"; what is not finite is null.
void escribir_numero(double x, std::string& destino) {
  if (!std::isfinite(x)) {
    destino += "null";
    return;
  }
  char buf[32];
  // Without a format argument, `to_chars` gives the shortest text that reads back to the same
  // value. 1.0 gives "1", which then becomes "1.0"; 1e+300 keeps its 'e' and gets nothing added;
  // 1.25 is left as is.
  const auto [fin, ec] = std::to_chars(buf, buf + sizeof buf, x);
  const std::string_view t(buf, ec == std::errc() ? static_cast<std::size_t>(fin - buf) : 0);
  destino += t;
  if (t.find_first_of(".e") == std::string_view::npos) destino += ".0";
}

// Pretty form: two spaces per level, ": " after keys, empty lists and objects on one line.
void escribir(const Json& j, int nivel, std::string& destino) {
  const auto sangria = [&](int n) { destino.append(static_cast<std::size_t>(2 * n), ' '); };
  // Only floating-point numbers go through `escribir_numero`; integers, strings, booleans and null
  // use the library's compact dump.
  if (j.is_number_float()) {
    escribir_numero(j.get<double>(), destino);
  } else if (j.is_object() || j.is_array()) {
    const bool objeto = j.is_object();
    if (j.empty()) {
      destino += objeto ? "{}" : "[]";
      return;
    }
    destino += objeto ? "{\n" : "[\n";
    bool primero = true;
    for (auto i = j.begin(); i != j.end(); ++i) {
      if (!primero) destino += ",\n";
      primero = false;
      sangria(nivel + 1);
      // Keys are escaped through a compact dump, with invalid UTF-8 replaced rather than throwing.
      if (objeto) destino += Json(i.key()).dump(-1, ' ', false, Json::error_handler_t::replace) + ": ";
      escribir(*i, nivel + 1, destino);
    }
    destino += "\n";
    sangria(nivel);
    destino += objeto ? "}" : "]";
  } else {
    destino += j.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

std::string a_texto(const Ajustes& a) {
  std::string texto;
  escribir(a_json(a), 0, texto);
  return texto;
}

// Any failure (no file, bad text or a malformed field) gives the defaults rather than an error; a
// record that reads is normalised.
Ajustes leer(const std::string& ruta) {
  auto texto = soporte::leer_todo(ruta);
  if (!texto) return Ajustes{};
  auto a = desde_texto(*texto);
  if (!a) return Ajustes{};
  return Ajustes::sanear(std::move(*a));
}

Resultado<Ajustes> guardar(const std::string& ruta, Ajustes a) {
  // Normalised before writing, so the record returned is the one written to disk.
  a = Ajustes::sanear(std::move(a));
  std::error_code ec;
  // An existing folder is not an error; only a real creation failure returns one.
  std::filesystem::create_directories(std::filesystem::path(ruta).parent_path(), ec);
  if (ec) return fallo(AppError::interno(ec.message()));
  if (auto r = soporte::reemplazar_archivo(ruta, a_texto(a)); !r) return fallo(std::move(r.error()));
  return a;
}

namespace {

// The saves of one file, one at a time in the order their calls came: a place is taken on the calling
// thread when the call arrives, and the save waits for it on the runtime.
class Turnos {
 public:
  // The place of a call; dropping it lets the next one go (or skips it, when its turn has not come).
  class Turno {
   public:
    Turno(std::shared_ptr<Turnos> t, uint64_t n) : turnos_(std::move(t)), n_(n) {}
    Turno(Turno&& o) noexcept : turnos_(std::move(o.turnos_)), n_(o.n_) {}
    Turno& operator=(Turno&&) = delete;
    // A moved-from `Turno` has a null `turnos_` and releases nothing, so each place is released
    // exactly once.
    ~Turno() {
      if (turnos_) turnos_->soltar(n_);
    }
    asio::awaitable<void> esperar() { return turnos_->esperar(n_); }

   private:
    std::shared_ptr<Turnos> turnos_;
    uint64_t n_;
  };

  // The registry is process-wide and keyed by the exact path string, and its entries are never
  // removed. Places are numbered from 0 in call order under the queue's own mutex.
  static Turno pedir(const std::string& ruta) {
    static std::mutex m;
    static std::map<std::string, std::shared_ptr<Turnos>> por_archivo;
    std::shared_ptr<Turnos> t;
    {
      std::lock_guard lock(m);
      auto& p = por_archivo[ruta];
      if (!p) p = std::make_shared<Turnos>();
      t = p;
    }
    std::lock_guard lock(t->m_);
    return Turno(t, t->siguiente_++);
  }

 private:
  using Canal = base::detalle::Canal;

  // Returns at once when its turn has already come. Otherwise it parks a one-slot channel under
  // its number and waits for `soltar` to send on it.
  asio::awaitable<void> esperar(uint64_t n) {
    auto canal = std::make_shared<Canal>(co_await asio::this_coro::executor, 1);
    {
      std::lock_guard lock(m_);
      // Checking and registering under the same lock that `soltar` takes means a release between
      // the two cannot be missed.
      if (actual_ == n) co_return;
      esperando_[n] = canal;
    }
    (void)co_await canal->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  }

  // Releasing a place ahead of the current one only records it. Releasing the current place
  // advances past it and past every recorded place, then wakes the waiter parked for the new
  // current place. Example: with 1 and 2 recorded, releasing 0 moves `actual_` to 1, 2 and then 3,
  // and wakes place 3 if it is waiting.
  void soltar(uint64_t n) {
    std::shared_ptr<Canal> siguiente;
    {
      std::lock_guard lock(m_);
      // Removes this place's own parked channel, if it had one, so a dropped waiter is never
      // woken.
      esperando_.erase(n);
      if (n != actual_) {
        soltados_.insert(n);
        return;
      }
      ++actual_;
      while (soltados_.erase(actual_)) ++actual_;
      if (auto i = esperando_.find(actual_); i != esperando_.end()) {
        siguiente = std::move(i->second);
        esperando_.erase(i);
      }
    }
    // Sent outside the lock; with room for one value, `try_send` does not block.
    if (siguiente) siguiente->try_send(asio::error_code{}, 0);
  }

  std::mutex m_;
  uint64_t siguiente_ = 0;  // the place the next call takes
  uint64_t actual_ = 0;     // the place whose save may run
  std::map<uint64_t, std::shared_ptr<Canal>> esperando_;
  std::set<uint64_t> soltados_;  // places given up before their turn
};

// Writes and flushes on the blocking pool once the file's earlier saves have answered.
asio::awaitable<void> guardar_a_su_turno(shell::App& app, shell::Respondedor respondedor, Turnos::Turno turno,
                                         std::string ruta, Ajustes a) {
  // The coroutine frame holds `turno` until the coroutine ends, so the next save is released only
  // after this one has answered.
  co_await turno.esperar();
  auto trabajo = [ruta = std::move(ruta), a = std::move(a)]() mutable { return guardar(ruta, std::move(a)); };
  Resultado<Ajustes> guardado = co_await app.bloqueante(std::move(trabajo));
  if (guardado)
    respondedor.ok(a_json(*guardado));
  else
    respondedor.fallo(valor_de_error(guardado.error()));
}

}  // namespace

std::vector<Fila> filas() {
  std::vector<Fila> f;
  // When the folder cannot be resolved, the defaults are returned as JSON rather than an error.
  f.push_back(sincrono("ajustes_leer", [](Llamador& quien) -> Resultado<Json> {
    auto r = ruta(quien.app);
    return a_json(r ? leer(*r) : Ajustes{});
  }));
  // The arguments are read and the place in the file's queue is taken at once; the save itself (folder,
  // write, flush, rename) runs on the blocking pool, so the calling thread never waits for the disk.
  f.push_back(Fila{"ajustes_guardar", true, [](shell::App& app, shell::Llamada& ll) {
                     auto a = tomar(ll.args, "ajustes_guardar", Arg<Ajustes>{"ajustes"});
                     if (!a) {
                       ll.respondedor.fallo(Json(a.error()));
                       return;
                     }
                     auto r = ruta(app);
                     if (!r) {
                       ll.respondedor.fallo(valor_de_error(r.error()));
                       return;
                     }
                     // The place is taken here, synchronously and in arrival order, before the
                     // coroutine is launched, so saves keep the order of their calls even if the
                     // coroutines start out of order.
                     Turnos::Turno turno = Turnos::pedir(*r);
                     app.lanzar(guardar_a_su_turno(app, ll.respondedor, std::move(turno), *r, std::move(*a)));
                   }});
  return f;
}

}  // namespace ajustes
}  // namespace kestrova
