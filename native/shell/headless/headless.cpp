/*
 * An in-memory shell. Windows and web views are plain records in maps keyed by label. Each shell
 * operation is appended to a JSON log, and any operation can be made to fail by name. Work for the
 * main thread goes through one queue under `cola_mutex_`: `publicar` adds to it, `bombear` drains
 * it without blocking, `bucle` blocks on it, and `esperar`, `asentar` and `reposar` drain it while
 * polling a condition. `dormir` files timers under a virtual clock that only `avanzar` moves, and
 * `avanzar` wakes them one at a time in order. The `simular_*` methods call a view's stored
 * handlers as an engine would.
 */
#include "headless.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>

#include <cstdio>

namespace shell::headless {

namespace {
// Points at the newest application built. The destructor clears it only while it still points at
// that instance, so a newer one is left in place.
std::atomic<Aplicacion*> la_actual{nullptr};
// Set through `al_construir` and read by `ejecutar` after `iniciar`. There is no lock, so it must
// be set before `ejecutar` runs.
std::function<void(Aplicacion&)> al_construir_hook;

Json rect_json(const Rect& r) { return Json{{"x", r.x}, {"y", r.y}, {"ancho", r.ancho}, {"alto", r.alto}}; }

// Gives null when there is no color, otherwise lowercase "#rrggbb" with two more hex digits only
// for a non-opaque alpha. For example, {255,0,0,255} gives "#ff0000" and {255,0,0,128} gives
// "#ff000080". Sixteen bytes hold the seven characters and the terminator.
Json color_json(const std::optional<Color>& c) {
  if (!c) return nullptr;
  char b[16];
  std::snprintf(b, sizeof b, "#%02x%02x%02x", c->r, c->g, c->b);
  std::string s = b;
  if (c->a != 255) {
    std::snprintf(b, sizeof b, "%02x", c->a);
    s += b;
  }
  return s;
}

}  // namespace

// Replaces any earlier hook. Only the last one set is called.
void al_construir(std::function<void(Aplicacion&)> hook) { al_construir_hook = std::move(hook); }

// A sleeping task's wake-up slot. `avanzar` sends on `canal` to resume the task, then polls
// `reanudado` to know when the task has gone past its wait.
struct Aplicacion::Temporizador {
  // Capacity 1 lets `avanzar`'s `try_send` succeed even if the task has not reached
  // `async_receive` yet.
  explicit Temporizador(const asio::any_io_executor& ex) : canal(ex, 1) {}
  asio::experimental::concurrent_channel<void(asio::error_code, int)> canal;
  std::atomic<bool> reanudado{false};
};

// The virtual clock reads `base_` plus `desplazamiento_`. `base_` starts 8760 hours after a
// default `Instante`, and the offset starts at zero.
Aplicacion::Aplicacion(Constructor constructor, Contexto contexto)
    : App(std::move(constructor), std::move(contexto)),
      hilo_principal_(std::this_thread::get_id()),
      base_(Instante{} + std::chrono::hours(24 * 365)) {
  la_actual = this;
}

// `detener_runtime` runs on a helper thread while this thread keeps draining the main queue every
// millisecond. After the join, one more `bombear` runs whatever was posted during the runtime's
// last moments.
Aplicacion::~Aplicacion() {
  // Runtime tasks may be waiting on the main thread: keep serving it while the runtime stops.
  std::atomic<bool> detenido{false};
  std::thread t([&] {
    detener_runtime();
    detenido = true;
  });
  while (!detenido) {
    bombear();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.join();
  bombear();
  Aplicacion* yo = this;
  la_actual.compare_exchange_strong(yo, nullptr);
}

Aplicacion* Aplicacion::actual() { return la_actual; }

// Creates the windows in configuration order and returns the first failure. Windows created before
// that failure stay created, and `preparar` runs only once every window exists.
Res<> Aplicacion::iniciar() {
  for (const auto& v : contexto().ventanas) {
    auto r = hacer_crear_ventana(v);
    if (!r) return r;
  }
  preparar();
  return {};
}

// ---- main loop

bool Aplicacion::en_hilo_principal() const { return std::this_thread::get_id() == hilo_principal_; }

// The counter goes up under the same lock as the push, so `publicados` never counts a job that is
// not queued yet. `notify_all` wakes `bucle` and any `esperar`.
void Aplicacion::publicar(std::function<void()> f) {
  {
    std::lock_guard lock(cola_mutex_);
    cola_.push_back(std::move(f));
    ++publicados_;
  }
  cola_cv_.notify_all();
}

uint64_t Aplicacion::publicados() const {
  std::lock_guard lock(cola_mutex_);
  return publicados_;
}

// Each task runs with the lock released, so a task may `publicar` more work. That new work runs in
// this same call, because the loop checks the queue again. The count covers every task run here.
int Aplicacion::bombear() {
  int n = 0;
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard lock(cola_mutex_);
      if (cola_.empty()) return n;
      f = std::move(cola_.front());
      cola_.pop_front();
    }
    f();
    ++n;
  }
}

// Returns once exit has been requested and the queue is empty. If exit is requested while tasks
// remain, the loop returns right after the task in hand, and the rest stay queued until the
// destructor's `bombear`.
int Aplicacion::bucle() {
  for (;;) {
    std::function<void()> f;
    {
      std::unique_lock lock(cola_mutex_);
      cola_cv_.wait(lock, [&] { return !cola_.empty() || terminada_; });
      if (cola_.empty()) return estado_salida_;
      f = std::move(cola_.front());
      cola_.pop_front();
    }
    f();
    if (terminada_) return estado_salida_;
  }
}

// Checks `listo` after every drain and before the deadline. A condition that already holds
// therefore answers true even with a zero limit. Between checks it sleeps at most 2 ms, waking
// early when work arrives.
bool Aplicacion::esperar(const std::function<bool()>& listo, std::chrono::milliseconds limite) {
  const auto fin = Reloj::now() + limite;
  for (;;) {
    bombear();
    if (listo()) return true;
    if (Reloj::now() >= fin) return false;
    std::unique_lock lock(cola_mutex_);
    cola_cv_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !cola_.empty(); });
  }
}

// ---- log

void Aplicacion::al_registrar(Oyente oyente) {
  std::lock_guard lock(registro_mutex_);
  oyente_ = std::move(oyente);
}

std::vector<Json> Aplicacion::registro() const {
  std::lock_guard lock(registro_mutex_);
  return registro_;
}

void Aplicacion::limpiar_registro() {
  std::lock_guard lock(registro_mutex_);
  registro_.clear();
}

// The listener is called under `registro_mutex_`, so calls from different threads are serialised
// and reach it in log order.
void Aplicacion::anotar(Json op) {
  std::lock_guard lock(registro_mutex_);
  if (oyente_) oyente_(op);
  registro_.push_back(std::move(op));
}

// The change is made on the main thread because `fallos_` is main-thread data. A failure stays in
// place for every later call with that name until cleared with empty text.
void Aplicacion::fallar(const std::string& op, const std::string& texto) {
  en_principal([this, op, texto] {
    if (texto.empty())
      fallos_.erase(op);
    else
      fallos_[op] = texto;
  });
}

// The entry is not consumed: each operation with this name keeps failing with the same text.
Res<> Aplicacion::fallo_simulado(const std::string& op) {
  auto i = fallos_.find(op);
  if (i == fallos_.end()) return {};
  return std::unexpected(Error{i->second});
}

// ---- time

Instante Aplicacion::ahora() {
  std::lock_guard lock(reloj_mutex_);
  return base_ + desplazamiento_;
}

// A zero or negative duration returns at once without filing a timer. Otherwise the timer is due
// at the current virtual instant plus `d`, and equal due instants keep their filing order in the
// multimap.
asio::awaitable<void> Aplicacion::dormir(Duracion d) {
  if (d <= Duracion::zero()) co_return;
  auto ex = co_await asio::this_coro::executor;
  auto t = std::make_shared<Temporizador>(ex);
  {
    std::lock_guard lock(reloj_mutex_);
    temporizadores_.emplace(base_ + desplazamiento_ + d, t);
  }
  // `as_tuple` turns a cancelled or closed channel into an error code instead of an exception. On
  // an error the timer removes its own entry, found by pointer, so `temporizadores()` stays
  // accurate.
  auto [ec, v] = co_await t->canal.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  (void)v;
  if (ec) {
    std::lock_guard lock(reloj_mutex_);
    for (auto i = temporizadores_.begin(); i != temporizadores_.end(); ++i) {
      if (i->second == t) {
        temporizadores_.erase(i);
        break;
      }
    }
  }
  // Set on both the normal and the error path, so the `esperar` in `avanzar` does not stall.
  t->reanudado = true;
}

// Serves the main thread until it has been idle for a short while, so that tasks started just before
// reach their next wait.
void Aplicacion::asentar() {
  // The 15 ms quiet window restarts whenever a drain ran something. Tasks arriving every 10 ms
  // keep it going, and it ends only after a full 15 ms with none.
  auto quieto = Reloj::now() + std::chrono::milliseconds(15);
  while (Reloj::now() < quieto) {
    if (bombear() > 0) quieto = Reloj::now() + std::chrono::milliseconds(15);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Each pass drains the queue and then runs one runtime round, draining again while that round
// waits. A failed round or the real-time limit gives false.
bool Aplicacion::reposar(std::chrono::milliseconds limite) {
  const auto fin = Reloj::now() + limite;
  std::optional<uint64_t> anterior;
  bool sin_bloqueantes = false;
  while (Reloj::now() < fin) {
    int servidos = bombear();
    const auto restante = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Reloj::now());
    const auto pasos = ronda_del_runtime([&] { servidos += bombear(); }, restante);
    if (!pasos) return false;
    // Between two rounds only the first round's own steps ran and the main thread had nothing to do, and
    // no blocking job was under way after the first round (one that ended since then is a step counted).
    bool vacia;
    {
      std::lock_guard lock(cola_mutex_);
      vacia = cola_.empty();
    }
    // Idle means the step count grew by exactly `kHilosDelRuntime` since the last round, which is
    // only that round's own steps. For example, 40 then 40 + `kHilosDelRuntime` counts, provided
    // no main task ran in this pass, the queue is empty and no blocking job was in progress after
    // the earlier round.
    if (anterior && *pasos - *anterior == kHilosDelRuntime && servidos == 0 && vacia && sin_bloqueantes) return true;
    anterior = pasos;
    sin_bloqueantes = bloqueantes_en_curso() == 0;
  }
  return false;
}

std::size_t Aplicacion::temporizadores() {
  std::lock_guard lock(reloj_mutex_);
  return temporizadores_.size();
}

// `asentar` first lets tasks that are about to sleep file their timers. The target is fixed once,
// at the old offset plus `d`.
void Aplicacion::avanzar(std::chrono::milliseconds d) {
  asentar();
  Duracion objetivo;
  {
    std::lock_guard lock(reloj_mutex_);
    objetivo = desplazamiento_ + d;
  }
  // Rereads the earliest timer on each pass, so a timer filed during the advance and due by the
  // target also fires. For example, with the offset at 0, `d` at 100 and timers at 30 and 80, the
  // offset becomes 30 and then 80, and finally 100.
  for (;;) {
    std::shared_ptr<Temporizador> t;
    {
      std::lock_guard lock(reloj_mutex_);
      auto i = temporizadores_.begin();
      // A timer due exactly at the target fires, because only `>` stops the loop.
      if (i == temporizadores_.end() || i->first > base_ + objetivo) break;
      // Moves the offset to the timer's due time and never back. A woken task that reads `ahora`
      // therefore sees its own due instant.
      desplazamiento_ = std::max(desplazamiento_, std::chrono::duration_cast<Duracion>(i->first - base_));
      t = i->second;
      temporizadores_.erase(i);
    }
    // The clock lock is already released, because the woken task may call `ahora` or `dormir`.
    // `avanzar` waits up to 5 s of real time for that task to resume, and moves on even if it
    // never does.
    t->canal.try_send(asio::error_code{}, 0);
    // Let the woken task run up to its next wait, serving the main thread meanwhile.
    esperar([&] { return t->reanudado.load(); }, std::chrono::seconds(5));
    asentar();
  }
  std::lock_guard lock(reloj_mutex_);
  desplazamiento_ = std::max(desplazamiento_, objetivo);
}

// ---- page calls and simulations

void Aplicacion::llamar(std::string nombre, Json args, std::string ventana, std::string pagina,
                        Respondedor::Entrega entrega, Repetidas repetidas) {
  // With no page given, the call uses the window's application page, or the `index.html` page when
  // the label names no window. The window label also serves as the view label.
  if (pagina.empty()) {
    auto i = ventanas_.find(ventana);
    pagina = url_de_pagina(contexto(), i != ventanas_.end() ? i->second.espec.pagina : "index.html");
  }
  Llamada ll{
      .nombre = std::move(nombre),
      .args = std::move(args),
      .repetidas = std::move(repetidas),
      .ventana = ventana,
      .vista = ventana,
      .pagina = std::move(pagina),
      .respondedor = Respondedor([this, entrega = std::move(entrega)](bool ok, Json v) {
        // The answer is posted to the main queue, so `entrega` runs only when `bombear` or `bucle`
        // drains that queue.
        publicar([entrega, ok, v = std::move(v)]() mutable { entrega(ok, std::move(v)); });
      }),
  };
  atender(std::move(ll));
}

// The listeners are copied before the loop, so a listener may add or remove listeners. Any
// listener can veto the close through `impedir_cierre`. If a listener already destroyed the
// window, this reports closed without destroying it again.
bool Aplicacion::simular_cierre(const std::string& etiqueta) {
  auto i = ventanas_.find(etiqueta);
  if (i == ventanas_.end()) return false;
  EventoVentana ev{.tipo = TipoEventoVentana::PeticionDeCierre};
  auto oyentes = i->second.oyentes;
  for (auto& o : oyentes) o(ev);
  if (ev.impedir_cierre) return false;
  if (ventanas_.count(etiqueta) == 0) return true;
  (void)hacer_ventana(OpVentana::Destruir, etiqueta);
  return true;
}

// Posted to the runtime's executor rather than to the main queue.
void Aplicacion::simular_segunda_instancia(std::vector<std::string> args, std::string cwd) {
  asio::post(ejecutor(), [this, args = std::move(args), cwd = std::move(cwd)]() mutable {
    segundo_arranque(std::move(args), std::move(cwd));
  });
}

void Aplicacion::simular_enlace(const std::string& carga) {
  // The payload as the deep-link service writes it: a JSON array of URL texts, nothing after it but blanks.
  Json v = Json::parse(carga, nullptr, false);
  // Parsing does not throw. Invalid JSON, a non-array value, or any non-string element delivers no
  // links at all.
  if (v.is_discarded() || !v.is_array()) return;
  std::vector<std::string> urls;
  for (const auto& u : v) {
    if (!u.is_string()) return;
    urls.push_back(u.get<std::string>());
  }
  recibir_enlaces(std::move(urls));
}

std::optional<bool> Aplicacion::simular_navegacion(const std::string& etiqueta, const std::string& url, bool gesto) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::nullopt;
  const Vista v = i->second;  // the handler may close the view
  return politica::navegacion(contexto(), v.navegaciones, v.manejadores, url, gesto);
}

// The view is looked up again after the handler runs, since the handler may have closed it. A new
// document is started only when the load may go on and the view still exists.
std::optional<bool> Aplicacion::simular_carga_principal(const std::string& etiqueta, const std::string& url) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::nullopt;
  const Vista v = i->second;
  const bool sigue = politica::carga_principal(v.navegaciones, v.manejadores, url);
  if (auto j = vistas_.find(etiqueta); sigue && j != vistas_.end()) politica::documento_nuevo(j->second.navegaciones);
  return sigue;
}

// Answers true whenever the view exists, whatever the policy decided.
bool Aplicacion::simular_nueva_ventana(const std::string& etiqueta, const std::string& url, bool gesto) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return false;
  const Manejadores m = i->second.manejadores;
  politica::nueva_ventana(m, url, gesto);
  return true;
}

// A finished load records the URL and starts a new navigation document. A starting load forgets
// the view's page, and for a window's own view it also sends `kDocumentoNuevo` with the label as a
// JSON string; for example, main becomes "main" with its quotes. The handler is copied first so it
// can close the view.
bool Aplicacion::simular_carga(const std::string& etiqueta, const std::string& url, bool terminada) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return false;
  if (terminada) {
    i->second.url = url;
    politica::documento_nuevo(i->second.navegaciones);
  }
  if (!terminada) olvidar_pagina(etiqueta);
  auto f = i->second.manejadores.carga;
  if (f) f(Carga{.url = url, .terminada = terminada});
  // A window's own web view starting to load stands for it starting a new document.
  if (!terminada && ventanas_.count(etiqueta)) notificar(std::string(kDocumentoNuevo), Json(etiqueta).dump());
  return true;
}

// Uses the given id or a fresh one. Only an accepted download is remembered, as view and URL, so
// that `simular_fin_descarga` can find it without an id.
std::optional<std::pair<bool, std::string>> Aplicacion::simular_descarga(const std::string& etiqueta,
                                                                         const std::string& url,
                                                                         const std::string& destino,
                                                                         std::optional<uint64_t> id) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::nullopt;
  auto f = i->second.manejadores.descarga;
  PeticionDescarga p{.url = url, .destino = destino, .id = id ? *id : nueva_descarga()};
  // A web view without a download handler (the application's own pages) never saves a download.
  bool ok = f ? f(p) : false;
  if (ok) descargas_en_curso_[p.id] = {etiqueta, url};
  return std::make_pair(ok, p.destino);
}

// With no id, the map's ascending order makes the search pick the lowest matching id. If nothing
// matches, a fresh id is used. The entry is erased whether or not it was tracked.
bool Aplicacion::simular_fin_descarga(const std::string& etiqueta, const std::string& url,
                                      std::optional<std::string> ruta, bool ok, std::optional<uint64_t> id) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return false;
  if (!id) {
    for (const auto& [n, d] : descargas_en_curso_)
      if (d.first == etiqueta && d.second == url) {
        id = n;
        break;
      }
  }
  if (!id) id = nueva_descarga();
  descargas_en_curso_.erase(*id);
  auto f = i->second.manejadores.fin_descarga;
  if (f) f(FinDescarga{.url = url, .ruta = std::move(ruta), .ok = ok, .id = *id});
  return true;
}

// Ids start at 1 and only grow, so 0 is never handed out.
uint64_t Aplicacion::nueva_descarga() { return ++ultima_descarga_; }

// A window's own view, or an unknown label, keeps the key and answers false. Only a child view
// defers to `tecla_en_vista_hija` with its window.
bool Aplicacion::simular_tecla(const std::string& etiqueta, const Tecla& t) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end() || ventanas_.count(etiqueta)) return false;
  return tecla_en_vista_hija(i->second.ventana, t);
}

// An unknown view still reports the end of its process, with an empty URL.
void Aplicacion::simular_fin_de_proceso(const std::string& etiqueta, const std::string& motivo) {
  auto i = vistas_.find(etiqueta);
  al_terminar_proceso_web(etiqueta, motivo, i == vistas_.end() ? std::string() : i->second.url);
}

// Changes only the reported URL. Unlike `hacer_vista_navegar`, it leaves the allowed navigation
// URL as it was.
bool Aplicacion::fijar_url(const std::string& etiqueta, const std::string& url) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return false;
  i->second.url = url;
  return true;
}

// Read inside `en_principal_esperando` because `vistas_` is main-thread data.
Json Aplicacion::vista(const std::string& etiqueta) {
  return en_principal_esperando<Json>([&]() -> Json {
    auto i = vistas_.find(etiqueta);
    if (i == vistas_.end()) return nullptr;
    const Vista& v = i->second;
    return Json{
        {"etiqueta", etiqueta},      {"ventana", v.ventana},         {"url", v.url},         {"agente", v.agente},
        {"zona", rect_json(v.zona)}, {"fondo", color_json(v.fondo)}, {"visible", v.visible}, {"zoom", v.zoom}};
  });
}

// ---- windows

Res<> Aplicacion::hacer_crear_ventana(const EspecVentana& e) {
  // The operation is logged before the simulated-failure check, so failed attempts still appear in
  // the log. A window label must be unused by both windows and views, because the window's own
  // view takes the same label.
  anotar(Json{{"op", "crear_ventana"},
              {"etiqueta", e.etiqueta},
              {"pagina", e.pagina},
              {"titulo", e.titulo},
              {"ancho", e.ancho},
              {"alto", e.alto},
              {"ancho_minimo", e.ancho_minimo},
              {"alto_minimo", e.alto_minimo},
              {"centrada", e.centrada},
              {"transparente", e.transparente},
              {"visible", e.visible},
              {"propia", e.propia}});
  if (auto f = fallo_simulado("crear_ventana"); !f) return f;
  if (ventanas_.count(e.etiqueta) || vistas_.count(e.etiqueta))
    return std::unexpected(Error{"a window with label `" + e.etiqueta + "` already exists"});
  ventanas_[e.etiqueta] = Ventana{.espec = e, .visible = e.visible, .minimizada = false, .oyentes = {}};
  if (e.oyente) ventanas_[e.etiqueta].oyentes.push_back(e.oyente);
  // The window's own view fills the window from 0,0. A transparent window gets a fully transparent
  // black background, and the page URL becomes the only allowed navigation.
  vistas_[e.etiqueta] = Vista{.ventana = e.etiqueta,
                              .url = url_de_pagina(contexto(), e.pagina),
                              .agente = {},
                              .zona = {0, 0, static_cast<int64_t>(e.ancho), static_cast<int64_t>(e.alto)},
                              .fondo = e.transparente ? std::optional<Color>(Color{0, 0, 0, 0}) : std::nullopt,
                              .visible = true,
                              .zoom = 1.0,
                              .manejadores = e.manejadores,
                              .propia = e.propia,
                              .suscripciones = {},
                              .navegaciones = {.de_ventana = true, .permitida = url_de_pagina(contexto(), e.pagina)}};
  return {};
}

bool Aplicacion::hacer_existe_ventana(const std::string& e) { return ventanas_.count(e) > 0; }

std::vector<std::string> Aplicacion::hacer_ventanas() {
  std::vector<std::string> r;
  for (const auto& [k, v] : ventanas_) r.push_back(k);
  return r;
}

void Aplicacion::cerrar_vistas_de(const std::string& ventana) {
  // Erases while iterating, moving on through the iterator that `erase` returns.
  for (auto i = vistas_.begin(); i != vistas_.end();) {
    if (i->second.ventana == ventana)
      i = vistas_.erase(i);
    else
      ++i;
  }
}

// Logged under the operation's name, and simulated failures are looked up under that same name.
Res<> Aplicacion::hacer_ventana(OpVentana op, const std::string& etiqueta) {
  const std::string nombre(nombre_de_operacion(op));
  anotar(Json{{"op", nombre}, {"etiqueta", etiqueta}});
  if (auto f = fallo_simulado(nombre); !f) return f;
  auto i = ventanas_.find(etiqueta);
  if (i == ventanas_.end()) return std::unexpected(no_hay_ventana(etiqueta));
  switch (op) {
    case OpVentana::Desminimizar: i->second.minimizada = false; break;
    case OpVentana::Mostrar: i->second.visible = true; break;
    case OpVentana::Ocultar: i->second.visible = false; break;
    case OpVentana::Enfocar: break;
    // The listeners are moved out and the window and its views are erased before the listeners
    // hear `Destruida`, so they see the window already gone. Destroying the last window exits with
    // status 0.
    case OpVentana::Destruir: {
      auto oyentes = std::move(i->second.oyentes);
      ventanas_.erase(i);
      cerrar_vistas_de(etiqueta);
      EventoVentana ev{.tipo = TipoEventoVentana::Destruida};
      for (auto& o : oyentes) o(ev);
      if (ventanas_.empty()) hacer_salir(0);
      break;
    }
  }
  return {};
}

// Only logged and checked: true gives "hudWindow", false gives "underWindowBackground", and
// nullopt gives null. No record changes.
Res<> Aplicacion::hacer_ventana_fondo(const std::string& etiqueta, std::optional<bool> oscuro) {
  anotar(Json{{"op", "ventana_fondo"},
              {"etiqueta", etiqueta},
              {"material", oscuro ? Json(*oscuro ? "hudWindow" : "underWindowBackground") : Json(nullptr)}});
  if (auto f = fallo_simulado("ventana_fondo"); !f) return f;
  if (!ventanas_.count(etiqueta)) return std::unexpected(no_hay_ventana(etiqueta));
  return {};
}

// A listener for an unknown window is dropped without notice.
void Aplicacion::hacer_al_evento_de_ventana(const std::string& etiqueta, OyenteVentana oyente) {
  auto i = ventanas_.find(etiqueta);
  if (i != ventanas_.end()) i->second.oyentes.push_back(std::move(oyente));
}

// ---- web views

Res<> Aplicacion::hacer_crear_vista(const std::string& ventana, EspecVista e) {
  // Needs an existing window. The label is checked against views only, so a child view may share a
  // label with no window of its own.
  anotar(Json{{"op", "crear_vista"},
              {"etiqueta", e.etiqueta},
              {"ventana", ventana},
              {"url", e.url},
              {"agente", e.agente},
              {"zona", rect_json(e.zona)},
              {"fondo", color_json(e.fondo)}});
  if (auto f = fallo_simulado("crear_vista"); !f) return f;
  if (ventanas_.count(ventana) == 0) return std::unexpected(no_hay_ventana(ventana));
  if (vistas_.count(e.etiqueta))
    return std::unexpected(Error{"a webview with label `" + e.etiqueta + "` already exists"});
  vistas_[e.etiqueta] = Vista{.ventana = ventana,
                              .url = e.url,
                              .agente = e.agente,
                              .zona = e.zona,
                              .fondo = e.fondo,
                              .visible = true,
                              .zoom = 1.0,
                              .manejadores = std::move(e.manejadores),
                              .propia = false,
                              .suscripciones = {},
                              .navegaciones = {.de_ventana = false, .permitida = e.url}};
  return {};
}

bool Aplicacion::hacer_existe_vista(const std::string& e) { return vistas_.count(e) > 0; }

std::vector<std::string> Aplicacion::hacer_vistas() {
  std::vector<std::string> r;
  for (const auto& [k, v] : vistas_) r.push_back(k);
  return r;
}

// `Cerrar` removes only this view's record, and its subscriptions go with it. `Enfocar`,
// `Recargar` and `BorrarDatos` change nothing beyond the log.
Res<> Aplicacion::hacer_vista(OpVista op, const std::string& etiqueta) {
  const std::string nombre(nombre_de_operacion(op));
  anotar(Json{{"op", nombre}, {"etiqueta", etiqueta}});
  if (auto f = fallo_simulado(nombre); !f) return f;
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  switch (op) {
    case OpVista::Mostrar: i->second.visible = true; break;
    case OpVista::Ocultar: i->second.visible = false; break;
    case OpVista::Cerrar: vistas_.erase(i); break;
    case OpVista::Enfocar:
    case OpVista::Recargar:
    case OpVista::BorrarDatos: break;
  }
  return {};
}

// Completes at once: `fin` runs before this returns.
void Aplicacion::hacer_vista_borrar_datos(const std::string& etiqueta, std::function<void(Res<>)> fin) {
  fin(hacer_vista(OpVista::BorrarDatos, etiqueta));
}

Res<> Aplicacion::hacer_vista_mover(const std::string& etiqueta, int64_t x, int64_t y) {
  anotar(Json{{"op", "vista_mover"}, {"etiqueta", etiqueta}, {"x", x}, {"y", y}});
  if (auto f = fallo_simulado("vista_mover"); !f) return f;
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  i->second.zona.x = x;
  i->second.zona.y = y;
  return {};
}

Res<> Aplicacion::hacer_vista_redimensionar(const std::string& etiqueta, int64_t ancho, int64_t alto) {
  anotar(Json{{"op", "vista_redimensionar"}, {"etiqueta", etiqueta}, {"ancho", ancho}, {"alto", alto}});
  if (auto f = fallo_simulado("vista_redimensionar"); !f) return f;
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  i->second.zona.ancho = ancho;
  i->second.zona.alto = alto;
  return {};
}

Res<> Aplicacion::hacer_vista_zoom(const std::string& etiqueta, double factor) {
  anotar(Json{{"op", "vista_zoom"}, {"etiqueta", etiqueta}, {"factor", factor}});
  if (auto f = fallo_simulado("vista_zoom"); !f) return f;
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  i->second.zoom = factor;
  return {};
}

// Updates both the current URL and the single URL that navigation policy allows.
Res<> Aplicacion::hacer_vista_navegar(const std::string& etiqueta, const std::string& url) {
  anotar(Json{{"op", "vista_navegar"}, {"etiqueta", etiqueta}, {"url", url}});
  if (auto f = fallo_simulado("vista_navegar"); !f) return f;
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  i->second.url = url;
  i->second.navegaciones.permitida = url;
  return {};
}

Res<> Aplicacion::hacer_vista_evaluar(const std::string& etiqueta, const std::string& js) {
  anotar(Json{{"op", "vista_evaluar"}, {"etiqueta", etiqueta}, {"js", js}});
  if (auto f = fallo_simulado("vista_evaluar"); !f) return f;
  if (vistas_.count(etiqueta) == 0) return std::unexpected(no_hay_vista(etiqueta));
  return {};
}

Res<std::string> Aplicacion::hacer_vista_url(const std::string& etiqueta) {
  anotar(Json{{"op", "vista_url"}, {"etiqueta", etiqueta}});
  // The failure is rewrapped because this result carries a string, not `Res<>`.
  if (auto f = fallo_simulado("vista_url"); !f) return std::unexpected(f.error());
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  return i->second.url;
}

// ---- events and services

void Aplicacion::hacer_emitir(const std::string& nombre, const std::string& carga, const std::string* a) {
  // A null target is logged as "todas". The payload is stored as parsed JSON, not as text.
  anotar(Json{{"evento", nombre}, {"carga", Json::parse(carga)}, {"a", a ? *a : std::string("todas")}});
}

Res<> Aplicacion::hacer_abrir_url(const std::string& url) {
  anotar(Json{{"op", "abrir_url"}, {"url", url}});
  return fallo_simulado("abrir_url");
}

// After any simulated failure, the path must resolve through `ruta_canonica`, and its error is
// returned as is.
Res<> Aplicacion::hacer_mostrar_en_carpeta(const std::string& ruta) {
  anotar(Json{{"op", "mostrar_en_carpeta"}, {"ruta", ruta}});
  if (auto f = fallo_simulado("mostrar_en_carpeta"); !f) return f;
  // As the real file manager does: the path is resolved first, and a missing file fails.
  if (auto c = ruta_canonica(ruta); !c) return std::unexpected(c.error());
  return {};
}

Res<> Aplicacion::hacer_abrir_ruta(const std::string& ruta) {
  anotar(Json{{"op", "abrir_ruta"}, {"ruta", ruta}});
  return fallo_simulado("abrir_ruta");
}

// `al_salir_` runs only on the first call, and the first status wins. Later calls still set the
// flag and wake the loop, but keep that first status.
void Aplicacion::hacer_salir(int estado) {
  if (al_salir_ && !terminada_) al_salir_();
  {
    std::lock_guard lock(cola_mutex_);
    if (!terminada_) estado_salida_ = estado;
    terminada_ = true;
  }
  cola_cv_.notify_all();
}

Res<> Aplicacion::hacer_reiniciar() {
  anotar(Json{{"op", "reiniciar"}});
  return {};
}

void Aplicacion::al_operar(const Llamada& ll) {
  anotar(Json{{"op", "plugin"}, {"nombre", ll.nombre}, {"etiqueta", ll.vista}, {"args", ll.args}});
}

bool Aplicacion::hacer_es_vista_propia(const std::string& vista) {
  auto i = vistas_.find(vista);
  return i != vistas_.end() && i->second.propia;
}

void Aplicacion::hacer_tema(std::optional<Tema> tema) {
  std::lock_guard lock(ajustes_mutex_);
  tema_ = tema;
}

std::optional<Tema> Aplicacion::tema() const {
  std::lock_guard lock(ajustes_mutex_);
  return tema_;
}

// Subscriptions are counted. For example, two subscribes and one unsubscribe leave a count of 1,
// and the entry goes at zero. Unsubscribing an event with no count does nothing, but still answers
// true for a known view.
bool Aplicacion::hacer_suscribir(const std::string& vista, const std::string& evento, bool alta) {
  auto i = vistas_.find(vista);
  if (i == vistas_.end()) return false;
  auto& s = i->second.suscripciones;
  if (alta)
    ++s[evento];
  else if (auto j = s.find(evento); j != s.end() && --j->second <= 0)
    s.erase(j);
  return true;
}

// Fixed answers for the three known keys, and nullopt for any other.
std::optional<Json> Aplicacion::hacer_info_so(std::string_view dato) {
  if (dato == "plataforma" || dato == "tipo") return Json("linux");
  if (dato == "familia") return Json("unix");
  return std::nullopt;
}

// ---- the keychain

Llavero& Aplicacion::llavero() {
  std::lock_guard lock(ajustes_mutex_);
  return *llavero_;
}

void Aplicacion::usar_llavero(std::shared_ptr<Llavero> l) {
  std::lock_guard lock(ajustes_mutex_);
  llavero_ = std::move(l);
}

}  // namespace shell::headless

namespace shell {

// The hook runs after the windows are created and set up, and before the loop. A setup failure
// returns as an error; otherwise the loop's exit status is returned.
Res<int> ejecutar(Constructor constructor, Contexto contexto) {
  headless::Aplicacion app(std::move(constructor), std::move(contexto));
  if (auto r = app.iniciar(); !r) return std::unexpected(r.error());
  if (headless::al_construir_hook) headless::al_construir_hook(app);
  return app.bucle();
}

}  // namespace shell
