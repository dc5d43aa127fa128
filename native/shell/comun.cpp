// The part of the shell that every backend shares: managed state, the bridge's checks, events, folders
// and the posting of window and web-view operations to the main thread.
#include "shell.hpp"

#include "mensaje.hpp"
#include "politica.hpp"

#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

namespace shell {

// Prints exactly size() bytes and a newline to stderr, flushes, and ends the process with status
// 101 through _Exit, so no destructors or atexit handlers run.
void fatal(std::string_view mensaje) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(mensaje.size()), mensaje.data());
  std::fflush(stderr);
  std::_Exit(101);
}

// Maps each service to its name. The empty return after the switch answers a value outside the
// enumerators.
std::string_view nombre_de_servicio(Servicio s) {
  switch (s) {
    case Servicio::InstanciaUnica: return "instancia-unica";
    case Servicio::Actualizador: return "actualizador";
    case Servicio::Proceso: return "proceso";
    case Servicio::Abridor: return "abridor";
    case Servicio::InfoSo: return "info-so";
    case Servicio::Enlaces: return "enlaces";
  }
  return "";
}

// Names each window operation; a value outside the enumerators gives empty text.
std::string_view nombre_de_operacion(OpVentana op) {
  switch (op) {
    case OpVentana::Desminimizar: return "ventana_desminimizar";
    case OpVentana::Mostrar: return "ventana_mostrar";
    case OpVentana::Ocultar: return "ventana_ocultar";
    case OpVentana::Enfocar: return "ventana_enfocar";
    case OpVentana::Destruir: return "ventana_destruir";
  }
  return "";
}

// Names each web-view operation; a value outside the enumerators gives empty text.
std::string_view nombre_de_operacion(OpVista op) {
  switch (op) {
    case OpVista::Mostrar: return "vista_mostrar";
    case OpVista::Ocultar: return "vista_ocultar";
    case OpVista::Enfocar: return "vista_enfocar";
    case OpVista::Recargar: return "vista_recargar";
    case OpVista::BorrarDatos: return "vista_borrar_datos";
    case OpVista::Cerrar: return "vista_cerrar";
  }
  return "";
}

// ---- folders

namespace {

std::string entorno(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v ? std::string(v) : std::string();
}

std::string hogar() {
  std::string h = entorno("HOME");
  return h.empty() ? std::string("/") : h;
}

std::string quitar_comillas(std::string v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// XDG_DOWNLOAD_DIR from user-dirs.dirs ("$HOME/…" or an absolute path).
std::string carpeta_de_descargas() {
  // A missing or unreadable user-dirs.dirs yields no lines, so the loop is skipped and the
  // fallback folder is used.
  std::ifstream f(base_xdg("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  std::string linea;
  while (std::getline(f, linea)) {
    const std::string clave = "XDG_DOWNLOAD_DIR=";
    if (linea.rfind(clave, 0) != 0) continue;
    std::string v = quitar_comillas(linea.substr(clave.size()));
    if (v.rfind("$HOME", 0) == 0) v = hogar() + v.substr(5);
    // A value that is relative, or equal to the home with or without a trailing slash, is passed
    // over for a later line.
    if (!v.empty() && v[0] == '/' && v != hogar() && v != hogar() + "/") return v;
  }
  return hogar() + "/Downloads";
}

}  // namespace

std::string base_xdg(const char* variable, const char* por_defecto) {
  std::string v = entorno(variable);
  // An XDG variable holding a relative path is ignored, as if unset.
  if (!v.empty() && v[0] == '/') return v;
  return hogar() + "/" + por_defecto;
}

Carpetas resolver_carpetas(const std::string& identificador) {
  return Carpetas{
      .config = base_xdg("XDG_CONFIG_HOME", ".config") + "/" + identificador,
      .registro = base_xdg("XDG_STATE_HOME", ".local/state") + "/" + identificador + "/logs",
      .descargas = carpeta_de_descargas(),
  };
}

// ---- pages and errors

std::string url_de_pagina(const Contexto& contexto, std::string_view pagina) {
  while (!pagina.empty() && pagina.front() == '/') pagina.remove_prefix(1);
  const std::string base = contexto.desarrollo_url.empty() ? "app://localhost/" : contexto.desarrollo_url;
  return base + std::string(pagina);
}

// Both errors carry the label they looked for, e.g. "window not found: main".
Error no_hay_ventana(const std::string& e) { return Error{"window not found: " + e}; }
Error no_hay_vista(const std::string& e) { return Error{"webview not found: " + e}; }

// ---- the in-memory keychain

void LlaveroEnMemoria::fijar_estado(Estado e) {
  // The state changes under the same mutex as every read and write, so an operation sees one state
  // from start to end.
  std::lock_guard lock(mutex_);
  estado_ = e;
}

namespace {
// The text each operation answers while the state is Inalcanzable.
constexpr const char* kSinLlavero = "The name org.freedesktop.secrets was not provided by any .service files";
}

// A locked keychain still lists its entries (an absent one reads as none) but refuses their secrets.
Res<std::optional<std::string>> LlaveroEnMemoria::leer(const std::string& servicio, const std::string& cuenta) {
  std::lock_guard lock(mutex_);
  // Unreachability is checked before the lookup, so it fails even for entries that do not exist.
  if (estado_ == Estado::Inalcanzable) return std::unexpected(Error{kSinLlavero});
  auto i = entradas_.find({servicio, cuenta});
  if (i == entradas_.end()) return std::optional<std::string>{};
  // Only an existing entry is refused while locked. A missing one has already answered none above.
  if (estado_ == Estado::Bloqueado) return std::unexpected(Error{"Cannot get secret of a locked object"});
  return std::optional<std::string>(i->second);
}

Res<> LlaveroEnMemoria::escribir(const std::string& servicio, const std::string& cuenta, const std::string& valor) {
  std::lock_guard lock(mutex_);
  if (estado_ == Estado::Inalcanzable) return std::unexpected(Error{kSinLlavero});
  // A locked keychain refuses every write, whether it would create an entry or replace one.
  if (estado_ == Estado::Bloqueado) return std::unexpected(Error{"Cannot create an item in a locked collection"});
  entradas_[{servicio, cuenta}] = valor;
  return {};
}

Res<> LlaveroEnMemoria::borrar(const std::string& servicio, const std::string& cuenta) {
  std::lock_guard lock(mutex_);
  if (estado_ == Estado::Inalcanzable) return std::unexpected(Error{kSinLlavero});
  auto i = entradas_.find({servicio, cuenta});
  // Deleting an absent entry succeeds in every state except unreachable.
  if (i == entradas_.end()) return {};
  if (estado_ == Estado::Bloqueado) return std::unexpected(Error{"Cannot delete a locked item"});
  entradas_.erase(i);
  return {};
}

// Lists one service's entries as account to secret by scanning all keys. It does not check the
// state, so it also answers while locked or unreachable.
std::map<std::string, std::string> LlaveroEnMemoria::entradas(const std::string& servicio) {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> r;
  for (const auto& [clave, valor] : entradas_)
    if (clave.first == servicio) r.emplace(clave.second, valor);
  return r;
}

// Sets the entry, or removes it when valor is nullopt, without the state checks of leer, escribir
// and borrar.
void LlaveroEnMemoria::poner(const std::string& servicio, const std::string& cuenta,
                             const std::optional<std::string>& valor) {
  std::lock_guard lock(mutex_);
  if (valor)
    entradas_[{servicio, cuenta}] = *valor;
  else
    entradas_.erase({servicio, cuenta});
}

// realpath with a null buffer allocates the resolved path. It is copied into a string and freed;
// on failure the error is strerror(errno).
Res<std::string> ruta_canonica(const std::string& ruta) {
  char* r = realpath(ruta.c_str(), nullptr);
  if (!r) return std::unexpected(Error{std::strerror(errno)});
  std::string c = r;
  std::free(r);
  return c;
}

// ---- page calls

std::string argumentos_invalidos(std::string_view comando, std::string_view clave, std::string_view razon) {
  // Example: comando "abrir", clave "ruta", razon "not found" gives "invalid args `ruta` for
  // command `abrir`: not found". An empty reason leaves off the colon part.
  std::string r = "invalid args `" + std::string(clave) + "` for command `" + std::string(comando) + "`";
  if (!razon.empty()) r += ": " + std::string(razon);
  return r;
}

std::string error_de_profundidad(std::string_view comando, std::string_view clave) {
  // Builds the depth refusal with kProfundidadMaxima written out as a decimal number.
  return argumentos_invalidos(comando, clave, "nested deeper than " + std::to_string(kProfundidadMaxima) + " levels");
}

namespace {

// The argument (a member of `args`) whose value is nested deepest beyond the limit; none when all fit.
// Iterative: the depth of a value is not bounded by the stack.
std::optional<std::string> argumento_profundo(const Json& args) {
  // Arguments that are not an object have no members to check, so nothing is reported.
  if (!args.is_object()) return std::nullopt;
  std::vector<std::pair<const Json*, std::size_t>> pila;  // one for all the arguments; none for plain values
  for (const auto& [clave, valor] : args.items()) {
    if (!valor.is_structured()) continue;
    // Each argument's value starts at level 2, the args object being level 1. With a limit of 3,
    // {"a": [[[]]]} gives [[[]]] level 2, [[]] level 3 and [] level 4, which is past the limit and
    // reports "a". Empty containers count.
    pila.assign(1, {&valor, 2});
    while (!pila.empty()) {
      auto [j, nivel] = pila.back();
      pila.pop_back();
      if (!j->is_structured()) continue;
      // The search stops at the first container past the limit, in the order the members are
      // visited, and answers that member's name.
      if (nivel > kProfundidadMaxima) return clave;
      // Children go onto an explicit stack one level deeper, so a deep value never deepens the
      // call stack. Plain children are popped and skipped above.
      for (const auto& hijo : *j) pila.emplace_back(&hijo, nivel + 1);
    }
  }
  return std::nullopt;
}

// Follows the parser's events over {"args": {argument: {key: …}}}: the keys given twice in one
// argument's object.
class VigiaDeRepetidas {
 public:
  // Levels are the parser's depths. Level 1 keys are top-level members, level 2 keys are argument
  // names under "args", and level 3 keys belong to one argument's object. Keys nested deeper are
  // not watched.
  void ver(int nivel, Json::parse_event_t evento, const Json& valor) {
    if (evento == Json::parse_event_t::key && valor.is_string()) {
      // Each top-level key sets or clears en_args_, so members that follow "args" are not read as
      // arguments.
      if (nivel == 1) en_args_ = valor.get_ref<const std::string&>() == "args";
      if (!en_args_) return;
      if (nivel == 2) argumento_ = valor.get<std::string>();
      // A key inserted twice into the current argument's set is recorded, once per name.
      // {"args":{"o":{"x":1,"x":2,"x":3}}} gives {"o":["x"]}.
      if (nivel == 3 && !claves_.insert(valor.get<std::string>()).second) {
        auto& lista = repetidas_[argumento_];
        if (std::find(lista.begin(), lista.end(), valor.get<std::string>()) == lista.end())
          lista.push_back(valor.get<std::string>());
      }
    } else if (evento == Json::parse_event_t::object_start && nivel == 2 && en_args_) {
      // An argument's object starts with an empty key set, so the same key under two different
      // arguments is not a repeat.
      claves_.clear();
    }
  }
  // Moves the findings out, leaving this watcher's map moved-from; each watcher is read once.
  Repetidas tomar() { return std::move(repetidas_); }

 private:
  bool en_args_ = false;
  std::string argumento_;
  std::set<std::string> claves_;
  Repetidas repetidas_;
};

}  // namespace

// The callback keeps every value and only lets the watcher see each event. The final false turns
// off exceptions, so malformed text returns a discarded value instead of throwing. repetidas is
// replaced, not merged.
Json leer_con_repetidas(std::string_view texto, Repetidas& repetidas) {
  VigiaDeRepetidas vigia;
  auto vigilar = [&](int nivel, Json::parse_event_t evento, Json& valor) {
    vigia.ver(nivel, evento, valor);
    return true;
  };
  // The callback's depth and event parameters follow nlohmann's parser callback, including depth
  // counted before a container is entered.
  Json j = Json::parse(texto.begin(), texto.end(), vigilar, false);
  repetidas = vigia.tomar();
  return j;
}

std::optional<MensajeDePagina> leer_mensaje(std::string_view texto) {
  std::optional<std::string> profunda;
  std::string clave;  // the argument being read
  VigiaDeRepetidas vigia;
  // nlohmann's parser keeps its own stack; containers past the limit are dropped unbuilt.
  auto vigilar = [&](int nivel, Json::parse_event_t evento, Json& valor) {
    vigia.ver(nivel, evento, valor);
    // Remembers the latest level-2 key, so a container that is too deep is charged to the argument
    // it sits under.
    if (evento == Json::parse_event_t::key && nivel == 2 && valor.is_string()) clave = valor.get<std::string>();
    if ((evento == Json::parse_event_t::object_start || evento == Json::parse_event_t::array_start) &&
        static_cast<std::size_t>(nivel) > kProfundidadMaxima) {
      // Only the first offender is remembered in profunda; parsing carries on over the rest of the
      // text.
      if (!profunda) profunda = clave;
      return false;
    }
    return true;
  };
  Json m = Json::parse(texto.begin(), texto.end(), vigilar, false);
  // Text that does not parse, or whose top level is not an object, yields no message at all.
  if (m.is_discarded() || !m.is_object()) return std::nullopt;
  auto n = m.find("nombre");
  // A message needs a string "nombre"; without one it is dropped.
  if (n == m.end() || !n->is_string()) return std::nullopt;
  MensajeDePagina r{.nombre = n->get<std::string>(),
                    .args = Json::object(),
                    .profunda = std::move(profunda),
                    .repetidas = vigia.tomar()};
  // A missing or non-object "args" leaves the empty object. A caller learns of too-deep arguments
  // from profunda, because the dropped containers are not in args.
  if (auto a = m.find("args"); a != m.end() && a->is_object()) r.args = std::move(*a);
  return r;
}

// ---- responder

Respondedor::Respondedor(Entrega entrega) : estado_(std::make_shared<Estado>()) {
  // The delivery function lives in shared state together with the done flag that enviar checks.
  estado_->entrega = std::move(entrega);
}

void Respondedor::enviar(bool ok, Json valor) const {
  // exchange(true) lets only the first of ok or fallo through, even when several threads race;
  // later answers are dropped silently. A responder without state answers nothing.
  if (!estado_ || estado_->hecho.exchange(true)) return;
  if (estado_->entrega) estado_->entrega(ok, std::move(valor));
}
void Respondedor::ok(Json valor) const { enviar(true, std::move(valor)); }
void Respondedor::fallo(Json valor) const { enviar(false, std::move(valor)); }
// True once an answer has been claimed, even when no delivery function was set.
bool Respondedor::respondido() const { return estado_ && estado_->hecho.load(); }

// ---- managed state

namespace detalle {
// A registry of state by type, kept as a list. Lookups compare type_index entry by entry, and
// names keep their registration order.
class Estados {
 public:
  struct Entrada {
    std::type_index tipo;
    std::string nombre;
    // shared_ptr<void> keeps the deleter of the stored value's real type, so the value is
    // destroyed correctly through the erased pointer.
    std::shared_ptr<void> valor;
  };
  std::vector<Entrada> entradas;

  // Answers a raw pointer into the stored value, or null when the type was never registered.
  void* buscar(std::type_index tipo) const {
    for (const auto& e : entradas)
      if (e.tipo == tipo) return e.valor.get();
    return nullptr;
  }
};
}  // namespace detalle

// Each builder starts with its own empty registry, which the App later takes over by move.
Constructor::Constructor() : estados_(std::make_unique<detalle::Estados>()) {}
Constructor::~Constructor() = default;
Constructor::Constructor(Constructor&&) noexcept = default;
Constructor& Constructor::operator=(Constructor&&) noexcept = default;

// Each service call appends to servicios_, so calling one twice lists it twice. The later callback
// replaces the earlier one.
Constructor& Constructor::instancia_unica(AlSegundoArranque alarranque) {
  servicios_.push_back(Servicio::InstanciaUnica);
  al_segundo_arranque_ = std::move(alarranque);
  return *this;
}
Constructor& Constructor::actualizador() {
  servicios_.push_back(Servicio::Actualizador);
  return *this;
}
Constructor& Constructor::proceso() {
  servicios_.push_back(Servicio::Proceso);
  return *this;
}
Constructor& Constructor::abridor() {
  servicios_.push_back(Servicio::Abridor);
  return *this;
}
Constructor& Constructor::info_so() {
  servicios_.push_back(Servicio::InfoSo);
  return *this;
}
// As with instancia_unica, a second call replaces the callback and appends the service again.
Constructor& Constructor::enlaces(AlRecibirEnlaces al_recibir) {
  servicios_.push_back(Servicio::Enlaces);
  al_recibir_enlaces_ = std::move(al_recibir);
  return *this;
}
Constructor& Constructor::manejador(ManejadorDeComandos m) {
  manejador_ = std::move(m);
  return *this;
}
Constructor& Constructor::preparacion(Preparacion p) {
  preparacion_ = std::move(p);
  return *this;
}

// Registering the same type twice ends the process through fatal, before a second entry is added.
void Constructor::registrar(std::type_index tipo, const char* nombre, std::shared_ptr<void> valor) {
  if (estados_->buscar(tipo)) fatal(std::string("managed state registered twice: ") + nombre);
  estados_->entradas.push_back({tipo, nombre, std::move(valor)});
}

// Names come back in registration order, one for each registered type.
std::vector<std::string> Constructor::estados_registrados() const {
  std::vector<std::string> r;
  for (const auto& e : estados_->entradas) r.push_back(e.nombre);
  return r;
}

// ---- the application

App::App(Constructor&& c, Contexto&& contexto)
    : contexto_(std::move(contexto)),
      carpetas_(resolver_carpetas(contexto_.paquete.identificador)),
      servicios_(std::move(c.servicios_)),
      al_segundo_arranque_(std::move(c.al_segundo_arranque_)),
      al_recibir_enlaces_(std::move(c.al_recibir_enlaces_)),
      estados_(std::move(c.estados_)),
      manejador_(std::move(c.manejador_)),
      preparacion_(std::move(c.preparacion_)),
      bloqueo_(4) {
  // A Constructor already moved from hands over no registry. An empty one is made here so
  // buscar_estado never looks through null.
  if (!estados_) estados_ = std::make_unique<detalle::Estados>();
  // A write into a pipe whose reader has ended (a child tool), or past the file size limit, is an error to
  // answer, not the process's end; children get the defaults back (shell/proceso.cpp).
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // One step at a time, so that the steps done can be counted.
  for (int i = 0; i < kHilosDelRuntime; ++i)
    hilos_del_runtime_.emplace_back([this] {
      while (const std::size_t n = runtime_.run_one()) pasos_.fetch_add(n);
    });
}

// Stops the runtime and joins its threads before members are destroyed, so no task still touches
// this App.
App::~App() { detener_runtime(); }

// Releasing runtime_activo_ and stopping the context makes run_one return 0, which ends each
// runtime thread's loop. The blocking pool is stopped and joined only after the runtime threads
// have joined.
void App::detener_runtime() {
  runtime_activo_.reset();
  runtime_.stop();
  for (auto& h : hilos_del_runtime_)
    if (h.joinable()) h.join();
  bloqueo_.stop();
  bloqueo_.join();
}

// Posts one parking task per runtime thread. Once all of them are parked, no other handler can
// run, so pasos_ read then is a steady count of handlers finished. Answers nullopt when the limit
// passes first.
std::optional<uint64_t> App::ronda_del_runtime(const std::function<void()>& servir, std::chrono::milliseconds limite) {
  struct Ronda {
    std::mutex m;
    std::condition_variable cv;
    int llegados = 0;
    bool soltar = false;
  };
  auto r = std::make_shared<Ronda>();
  for (int i = 0; i < kHilosDelRuntime; ++i)
    asio::post(runtime_, [r] {
      std::unique_lock l(r->m);
      ++r->llegados;
      r->cv.notify_all();
      // A parked thread holds no lock while it waits for soltar. Tasks that arrive after a timeout
      // find soltar already set and return at once.
      r->cv.wait(l, [&] { return r->soltar; });
    });
  const auto fin = std::chrono::steady_clock::now() + limite;
  std::optional<uint64_t> pasos;
  for (;;) {
    // servir runs on the calling thread about once a millisecond. It handles work that runtime
    // handlers may be waiting on before the runtime threads can reach their parking task.
    if (servir) servir();
    std::unique_lock l(r->m);
    // With two runtime threads, the round completes when llegados reaches 2. The parking tasks are
    // still running then, so they are not part of the count read.
    if (r->cv.wait_for(l, std::chrono::milliseconds(1), [&] { return r->llegados == kHilosDelRuntime; })) {
      pasos = pasos_.load();
      break;
    }
    if (std::chrono::steady_clock::now() >= fin) break;
  }
  {
    std::lock_guard l(r->m);
    r->soltar = true;
  }
  r->cv.notify_all();
  return pasos;
}

// nombre is used only for the message. A type that was never registered ends the process.
void* App::buscar_estado(std::type_index tipo, const char* nombre) {
  void* p = estados_->buscar(tipo);
  if (!p) fatal(std::string("managed state not registered: ") + nombre);
  return p;
}

void App::lanzar(asio::awaitable<void> tarea) {
  // Each task on a strand of its own: the branches of a race inside it never run at the same time.
  asio::co_spawn(asio::make_strand(runtime_), std::move(tarea), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      fatal(std::string("task failed: ") + ex.what());
    } catch (...) {
      fatal("task failed");
    }
  });
}

// Runs inline on the main thread; from anywhere else it queues f and returns at once without a
// result.
void App::en_principal(std::function<void()> f) {
  if (en_hilo_principal())
    f();
  else
    publicar(std::move(f));
}

// From other threads this blocks until the main thread has run f. A std::future_error from that
// wait becomes an error value instead of an exception.
Res<> App::en_principal_res(std::function<Res<>()> f) {
  if (en_hilo_principal()) return f();
  try {
    return en_principal_esperando<Res<>>(std::move(f));
  } catch (const std::future_error&) {
    return std::unexpected(Error{"the main loop has ended"});
  }
}

void App::preparar() {
  if (preparacion_) preparacion_(*this);
}

void App::segundo_arranque(std::vector<std::string> args, std::string cwd) {
  if (al_segundo_arranque_) al_segundo_arranque_(*this, std::move(args), std::move(cwd));
}

void App::recibir_enlaces(std::vector<std::string> urls) {
  if (al_recibir_enlaces_) al_recibir_enlaces_(*this, std::move(urls));
}

// ---- windows

Res<> App::crear_ventana(const EspecVentana& espec) {
  // Capturing by reference is sound because the call waits for the job. The page is recorded only
  // when creation succeeds, for reloading after a web process ends.
  return en_principal_esperando<Res<>>([&]() -> Res<> {
    auto r = hacer_crear_ventana(espec);
    if (r) paginas_de_ventana_[espec.etiqueta] = espec.pagina;
    return r;
  });
}
bool App::existe_ventana(const std::string& e) {
  return en_principal_esperando<bool>([&] { return hacer_existe_ventana(e); });
}
std::vector<std::string> App::ventanas() {
  return en_principal_esperando<std::vector<std::string>>([&] { return hacer_ventanas(); });
}
Res<> App::ventana_desminimizar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_ventana(OpVentana::Desminimizar, e); });
}
Res<> App::ventana_mostrar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_ventana(OpVentana::Mostrar, e); });
}
Res<> App::ventana_ocultar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_ventana(OpVentana::Ocultar, e); });
}
Res<> App::ventana_enfocar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_ventana(OpVentana::Enfocar, e); });
}
Res<> App::ventana_destruir(const std::string& e) {
  return en_principal_res([this, e] { return hacer_ventana(OpVentana::Destruir, e); });
}
Res<> App::ventana_fondo(const std::string& e, std::optional<bool> oscuro) {
  return en_principal_res([this, e, oscuro] { return hacer_ventana_fondo(e, oscuro); });
}
// Does not wait; the listener is moved into the queued job and registered on the main thread.
void App::al_evento_de_ventana(const std::string& e, OyenteVentana oyente) {
  en_principal([this, e, oyente = std::move(oyente)]() mutable { hacer_al_evento_de_ventana(e, std::move(oyente)); });
}

// ---- web views

Res<> App::crear_vista(const std::string& ventana, EspecVista espec) {
  // The spec is moved into the backend inside the job, which runs before this call returns.
  return en_principal_esperando<Res<>>([&] { return hacer_crear_vista(ventana, std::move(espec)); });
}
bool App::existe_vista(const std::string& e) {
  return en_principal_esperando<bool>([&] { return hacer_existe_vista(e); });
}
std::vector<std::string> App::vistas() {
  return en_principal_esperando<std::vector<std::string>>([&] { return hacer_vistas(); });
}
Res<> App::vista_mostrar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_vista(OpVista::Mostrar, e); });
}
Res<> App::vista_ocultar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_vista(OpVista::Ocultar, e); });
}
Res<> App::vista_mover(const std::string& e, int64_t x, int64_t y) {
  return en_principal_res([this, e, x, y]() -> Res<> {
    // A web view that is also a window (same label) cannot be moved or resized; it answers with
    // the policy's error instead.
    if (es_vista_de_ventana(e)) return std::unexpected(politica::no_se_mueve());
    return hacer_vista_mover(e, x, y);
  });
}
Res<> App::vista_redimensionar(const std::string& e, int64_t ancho, int64_t alto) {
  return en_principal_res([this, e, ancho, alto]() -> Res<> {
    if (es_vista_de_ventana(e)) return std::unexpected(politica::no_se_redimensiona());
    return hacer_vista_redimensionar(e, ancho, alto);
  });
}
Res<> App::vista_zoom(const std::string& e, double factor) {
  return en_principal_res([this, e, factor] { return zoom_comprobado(e, factor); });
}
// A missing web view is the backend's own answer, as for every operation.
bool App::es_vista_de_ventana(const std::string& e) { return hacer_existe_vista(e) && hacer_existe_ventana(e); }
Res<> App::zoom_comprobado(const std::string& e, double factor) {
  // The factor is checked only for an existing web view, so a missing one gets the backend's error
  // instead of a range error.
  if (hacer_existe_vista(e))
    if (auto r = politica::comprobar_zoom(factor); !r) return r;
  return hacer_vista_zoom(e, factor);
}
Res<> App::vista_enfocar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_vista(OpVista::Enfocar, e); });
}
Res<> App::vista_recargar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_vista(OpVista::Recargar, e); });
}
Res<> App::vista_navegar(const std::string& e, const std::string& url) {
  return en_principal_res([this, e, url] { return hacer_vista_navegar(e, url); });
}
Res<> App::vista_evaluar(const std::string& e, const std::string& js) {
  return en_principal_res([this, e, js] { return hacer_vista_evaluar(e, js); });
}
// Turns the backend's completion callback into an awaitable. The handler is moved into a
// shared_ptr so the copyable job can carry it. The result is posted to the handler's associated
// executor, runtime_ by default, so the coroutine resumes there and not on the main thread.
asio::awaitable<Res<>> App::vista_borrar_datos(std::string e) {
  auto inicio = [this, e = std::move(e)](auto manejador) {
    auto ex = asio::get_associated_executor(manejador, runtime_.get_executor());
    auto m = std::make_shared<decltype(manejador)>(std::move(manejador));
    en_principal([this, e, m, ex] {
      hacer_vista_borrar_datos(
          e, [m, ex](Res<> r) { asio::post(ex, [m, r = std::move(r)]() mutable { std::move (*m)(std::move(r)); }); });
    });
  };
  // The completion signature void(Res<>) makes the awaited value the backend's Res<>.
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Res<>)>(std::move(inicio),
                                                                                       asio::use_awaitable);
}
Res<std::string> App::vista_url(const std::string& e) {
  return en_principal_esperando<Res<std::string>>([&] { return hacer_vista_url(e); });
}
Res<> App::vista_cerrar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_vista(OpVista::Cerrar, e); });
}

// Examples: Ctrl+K is taken whatever else is held; with Alt, only K. Ctrl with +, =, -, _ or 0 is
// taken with or without Shift. Ctrl+Shift+V is taken, but not Ctrl+V. Ctrl+, and Ctrl+1 to Ctrl+9
// are taken only without Shift, so Ctrl+Shift+1 is not.
bool es_atajo_de_ventana(const Tecla& t) {
  if (!t.ctrl && !t.meta) return false;
  const std::string& k = t.clave;
  if (k == "k" || k == "K") return true;
  if (t.alt) return false;
  if (k == "+" || k == "=" || k == "-" || k == "_" || k == "0") return true;
  if (k == "v" || k == "V") return t.shift;
  if (t.shift) return false;
  return k == "," || (k.size() == 1 && k[0] >= '1' && k[0] <= '9');
}

// Only window shortcuts pressed in a window's own view are passed to the page script. The answer
// is whether the evaluation was accepted, not whether the page handled the key.
bool App::tecla_en_vista_hija(const std::string& ventana, const Tecla& t) {
  if (!es_atajo_de_ventana(t) || !hacer_es_vista_propia(ventana)) return false;
  // Dumping with the replace handler turns invalid UTF-8 in the key text into replacement
  // characters instead of throwing.
  const Json datos = {{"key", t.clave}, {"ctrl", t.ctrl}, {"alt", t.alt}, {"shift", t.shift}, {"meta", t.meta}};
  // The leading window.__kestrova&& guard makes the script do nothing on pages that lack that
  // object.
  const std::string js = "window.__kestrova&&window.__kestrova.__tecla(" +
                         datos.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  return hacer_vista_evaluar(ventana, js).has_value();
}

// Listeners are told first. A window's own view then reloads its page; any other view goes back to
// the URL it had, when one is known. Navigation errors are ignored.
void App::al_terminar_proceso_web(const std::string& etiqueta, const std::string& motivo, const std::string& url) {
  if (!hacer_existe_vista(etiqueta)) return;
  notificar(std::string(kProcesoTerminado), Json{{"vista", etiqueta}, {"motivo", motivo}}.dump());
  if (hacer_existe_ventana(etiqueta)) {
    std::optional<std::string> pagina;
    // There is no break, so the last matching window entry wins. A page recorded at creation is
    // used only when no configured window matches.
    for (const auto& v : contexto_.ventanas)
      if (v.etiqueta == etiqueta) pagina = v.pagina;
    if (auto i = paginas_de_ventana_.find(etiqueta); !pagina && i != paginas_de_ventana_.end()) pagina = i->second;
    if (pagina) (void)hacer_vista_navegar(etiqueta, url_de_pagina(contexto_, *pagina));
    return;
  }
  if (!url.empty()) (void)hacer_vista_navegar(etiqueta, url);
}

// ---- events

void App::notificar(const std::string& nombre, const std::string& carga) {
  // Listeners are copied under the lock and called after it is released, so a listener may call
  // escuchar without deadlock. Listeners added during the calls wait for the next event.
  std::vector<std::function<void(const std::string&)>> a_llamar;
  {
    std::lock_guard lock(oyentes_mutex_);
    auto [i, fin] = oyentes_.equal_range(nombre);
    for (; i != fin; ++i) a_llamar.push_back(i->second);
  }
  for (auto& f : a_llamar) f(carga);
}

namespace {
// The payload as JSON text; one that cannot be serialised (text that is not UTF-8) is reported on
// standard error and the event dropped.
std::optional<std::string> serializar(const std::string& nombre, const Json& carga) {
  try {
    // With the default strict handler, dump throws on text that is not valid UTF-8; that exception
    // is caught here.
    return carga.dump();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "event %s dropped: %s\n", nombre.c_str(), e.what());
    return std::nullopt;
  }
}
}  // namespace

void App::emitir(const std::string& nombre, const Json& carga) {
  auto texto = serializar(nombre, carga);
  if (!texto) return;
  // Pages get the event through a queued main-thread job, but native listeners run right away on
  // the calling thread. Off the main thread, listeners may therefore see it before any page does.
  en_principal([this, nombre, t = *texto] { hacer_emitir(nombre, t, nullptr); });
  notificar(nombre, *texto);
}

void App::emitir_a(const std::string& etiqueta, const std::string& nombre, const Json& carga) {
  auto texto = serializar(nombre, carga);
  if (!texto) return;
  // A targeted event goes only to the labelled web view; native listeners are not called. The
  // pointer passed refers to the lambda's own copy of the label, which outlives the call.
  en_principal([this, nombre, t = std::move(*texto), etiqueta] { hacer_emitir(nombre, t, &etiqueta); });
}

void App::escuchar(const std::string& nombre, std::function<void(const std::string&)> oyente) {
  std::lock_guard lock(oyentes_mutex_);
  // A multimap keeps every listener, including several under one name and repeats of the same
  // function.
  oyentes_.emplace(nombre, std::move(oyente));
}

// ---- services

Res<> App::abrir_url(const std::string& url) {
  // Each opener waits for the main thread and answers the backend's result.
  return en_principal_esperando<Res<>>([&] { return hacer_abrir_url(url); });
}
Res<> App::mostrar_en_carpeta(const std::string& ruta) {
  return en_principal_esperando<Res<>>([&] { return hacer_mostrar_en_carpeta(ruta); });
}
Res<> App::abrir_ruta(const std::string& ruta) {
  return en_principal_esperando<Res<>>([&] { return hacer_abrir_ruta(ruta); });
}
void App::salir(int estado) {
  // salir and reiniciar queue their work and return without waiting; the restart's result is
  // discarded.
  en_principal([this, estado] { hacer_salir(estado); });
}
void App::reiniciar() {
  en_principal([this] { (void)hacer_reiniciar(); });
}

// ---- the bridge

bool App::concedido(const std::string& ventana, const std::string& operacion) const {
  // Every permission entry for the window is searched, and the operation must match a granted name
  // exactly, e.g. "plugin:actualizador|buscar".
  for (const auto& c : contexto_.permisos) {
    if (c.ventana != ventana) continue;
    for (const auto& op : c.operaciones)
      if (op == operacion) return true;
  }
  return false;
}

// Called for each granted plugin call just before dispatch; it does nothing here.
void App::al_operar(const Llamada&) {}

bool App::pagina_propia(const Llamada& llamada) {
  // Without an origin judge, no page is its own, so every call is refused.
  if (!contexto_.origen_propio) return false;
  {
    std::lock_guard lock(paginas_mutex_);
    auto i = paginas_.find(llamada.vista);
    // The verdict is reused only while the view still shows the same URL; a new URL is judged
    // afresh.
    if (i != paginas_.end() && i->second.url == llamada.pagina) return i->second.propia;
  }
  // The judge runs without the mutex held, so a slow judge does not block other views' lookups.
  const bool propia = contexto_.origen_propio(llamada.pagina);
  std::lock_guard lock(paginas_mutex_);
  paginas_[llamada.vista] = PaginaJuzgada{.url = llamada.pagina, .propia = propia};
  return propia;
}

// Dropping the cached verdict makes the next call from this view judge its page again.
void App::olvidar_pagina(const std::string& vista) {
  std::lock_guard lock(paginas_mutex_);
  paginas_.erase(vista);
}

void App::atender(Llamada llamada) {
  // Checks run in order: the view and its page, argument depth, then dispatch. No handler ever
  // sees arguments past the depth limit.
  if (!hacer_es_vista_propia(llamada.vista) || !pagina_propia(llamada)) {
    llamada.respondedor.fallo(Json("Command " + llamada.nombre + " not allowed by ACL"));
    return;
  }
  if (auto clave = argumento_profundo(llamada.args)) {
    llamada.respondedor.fallo(Json(error_de_profundidad(llamada.nombre, *clave)));
    return;
  }
  if (llamada.nombre.rfind("plugin:", 0) == 0) {
    // Plugin calls need an explicit grant for the calling window. Without one the refusal reads,
    // e.g., "plugin:actualizador|buscar not allowed. Permissions associated with this command:
    // none".
    if (!concedido(llamada.ventana, llamada.nombre)) {
      llamada.respondedor.fallo(Json(llamada.nombre + " not allowed. Permissions associated with this command: none"));
      return;
    }
    al_operar(llamada);
    atender_operacion(llamada);
    return;
  }
  // A missing handler, or one that answers false, means the command is unknown and is answered as
  // not found.
  if (!manejador_ || !manejador_(*this, llamada)) {
    llamada.respondedor.fallo(Json("Command " + llamada.nombre + " not found"));
  }
}

}  // namespace shell
