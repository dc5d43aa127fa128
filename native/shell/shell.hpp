// The desktop shell as the program sees it: application handle, managed state by type, windows and web
// views by label, the command bridge's plumbing, events, the asynchronous runtime and its clock, and the
// shell services. Backends (gtk, headless) implement the `hacer_*` operations; no platform type leaks here.
// Program code includes this header; the vocabulary it uses lives in the headers beside it, one per job.
#pragma once

#include "carpetas.hpp"
#include "constructor.hpp"
#include "contexto.hpp"
#include "fin_de_proceso.hpp"
#include "llavero.hpp"
#include "puente.hpp"
#include "servicios.hpp"
#include "tipos.hpp"
#include "ventanas.hpp"
#include "vistas.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

namespace shell {

namespace politica {
struct Navegaciones;
}

// Builds the application of the linked backend from the builder and the context, runs its loop and
// answers the loop's exit status, or the shell's error when it cannot build or run.
Res<int> ejecutar(Constructor constructor, Contexto contexto);

// The application handle. Every operation may be called from any thread. Window and web-view operations
// run on the main thread: called there they run at once; called from another thread, those that answer
// (every `Res` and value) block the caller until the main loop has run them and gives their answer, and
// those that answer nothing (listeners, events, quitting) are only posted.
class App {
 public:
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Contexto& contexto() const { return contexto_; }
  const Paquete& paquete() const { return contexto_.paquete; }
  const Carpetas& carpetas() const { return carpetas_; }
  const std::vector<Servicio>& servicios() const { return servicios_; }
  // The system keychain of this shell.
  virtual Llavero& llavero() = 0;

  // Managed state, reached by type. A type that was not registered ends the process.
  template <class T>
  T& estado() {
    return *static_cast<T*>(buscar_estado(std::type_index(typeid(T)), typeid(T).name()));
  }

  // ---- runtime
  asio::any_io_executor ejecutor() { return runtime_.get_executor(); }
  asio::thread_pool& pool_bloqueante() { return bloqueo_; }

  // Starts a task on the runtime; an exception escaping it ends the process.
  void lanzar(asio::awaitable<void> tarea);

  // Runs `f` on the blocking pool and resumes the awaiting coroutine on its own executor with the result.
  template <class F>
  auto bloqueante(F f) -> asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto inicio = [this, f = std::move(f)](auto manejador) mutable {
      auto ex = asio::get_associated_executor(manejador, runtime_.get_executor());
      bloqueantes_.fetch_add(1);
      asio::post(bloqueo_, [this, f = std::move(f), manejador = std::move(manejador), ex]() mutable {
        if constexpr (std::is_void_v<R>) {
          f();
          asio::post(ex, [manejador = std::move(manejador)]() mutable { std::move(manejador)(); });
        } else {
          R r = f();
          asio::post(ex, [manejador = std::move(manejador), r = std::move(r)]() mutable {
            std::move(manejador)(std::move(r));
          });
        }
        bloqueantes_.fetch_sub(1);
      });
    };
    if constexpr (std::is_void_v<R>) {
      co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(inicio), asio::use_awaitable);
    } else {
      co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(std::move(inicio),
                                                                                       asio::use_awaitable);
    }
  }

  // Posts `f` to the main thread (runs it at once when already there).
  void en_principal(std::function<void()> f);
  // Runs `f` on the main thread and waits for its answer (throws std::future_error when the loop drops it).
  template <class R>
  R en_principal_esperando(std::function<R()> f) {
    if (en_hilo_principal()) return f();
    auto promesa = std::make_shared<std::promise<R>>();
    auto futuro = promesa->get_future();
    publicar([promesa, f = std::move(f)]() mutable {
      if constexpr (std::is_void_v<R>) {
        f();
        promesa->set_value();
      } else {
        promesa->set_value(f());
      }
    });
    return futuro.get();
  }
  virtual bool en_hilo_principal() const = 0;

  // ---- time (monotonic; the headless backend's clock moves only when told)
  virtual Instante ahora() = 0;
  // Waits `d`; cancellable (for example as a branch of a race), never throws.
  virtual asio::awaitable<void> dormir(Duracion d) = 0;

  // ---- windows by label
  Res<> crear_ventana(const EspecVentana& espec);
  bool existe_ventana(const std::string& etiqueta);
  std::vector<std::string> ventanas();
  Res<> ventana_desminimizar(const std::string& etiqueta);
  Res<> ventana_mostrar(const std::string& etiqueta);
  Res<> ventana_ocultar(const std::string& etiqueta);
  Res<> ventana_enfocar(const std::string& etiqueta);
  Res<> ventana_destruir(const std::string& etiqueta);
  // The translucent backdrop behind the window's content: the dark or light material, or none (clears it;
  // clearing a window without one succeeds). Fails with the desktop's reason where it offers none.
  Res<> ventana_fondo(const std::string& etiqueta, std::optional<bool> oscuro);
  // Adds a listener of the window's events (main thread).
  void al_evento_de_ventana(const std::string& etiqueta, OyenteVentana oyente);

  // ---- web views by label; the main web view of a window carries the window's label
  Res<> crear_vista(const std::string& ventana, EspecVista espec);
  bool existe_vista(const std::string& etiqueta);
  std::vector<std::string> vistas();
  Res<> vista_mostrar(const std::string& etiqueta);
  Res<> vista_ocultar(const std::string& etiqueta);
  Res<> vista_mover(const std::string& etiqueta, int64_t x, int64_t y);
  Res<> vista_redimensionar(const std::string& etiqueta, int64_t ancho, int64_t alto);
  Res<> vista_zoom(const std::string& etiqueta, double factor);
  Res<> vista_enfocar(const std::string& etiqueta);
  Res<> vista_recargar(const std::string& etiqueta);
  Res<> vista_navegar(const std::string& etiqueta, const std::string& url);
  Res<> vista_evaluar(const std::string& etiqueta, const std::string& js);
  // Clears all browsing data of the web view's session (cookies, web storage, caches); answers once the
  // engine has finished, with its failure if any. On the runtime, never on the main thread.
  asio::awaitable<Res<>> vista_borrar_datos(std::string etiqueta);
  Res<std::string> vista_url(const std::string& etiqueta);
  Res<> vista_cerrar(const std::string& etiqueta);

  // ---- events
  // Serialises the payload once and delivers it to every web view (or to the web views labelled `a`),
  // then to native listeners when sent to every web view.
  void emitir(const std::string& nombre, const Json& carga);
  void emitir_a(const std::string& etiqueta, const std::string& nombre, const Json& carga);
  // Native listener of an event; gets the payload as JSON text. Any thread; called where emitted.
  void escuchar(const std::string& nombre, std::function<void(const std::string& carga)> oyente);

  // ---- shell services
  Res<> abrir_url(const std::string& url);            // system browser / default handler
  Res<> mostrar_en_carpeta(const std::string& ruta);  // reveal a file in the file manager
  Res<> abrir_ruta(const std::string& ruta);          // open a file with its default application
  void salir(int estado);                             // ends the loop with this status
  void reiniciar();

  // ---- the bridge: a backend hands each page call here, on the main thread
  void atender(Llamada llamada);

 protected:
  // How each runtime thread runs the runtime; by default until it is stopped.
  using HiloDelRuntime = std::function<void(asio::io_context&)>;
  App(Constructor&& constructor, Contexto&& contexto, HiloDelRuntime hilo = {});

  // Called by the backend once its loop has started and "main" exists.
  void preparar();
  // Raised by the backend's services: a second launch, a deep-link event.
  void segundo_arranque(std::vector<std::string> args, std::string cwd);
  void recibir_enlaces(std::vector<std::string> urls);
  void notificar(const std::string& nombre, const std::string& carga);
  // A web view's web process has ended (main thread) while it showed `url`: raises kProcesoTerminado (to
  // native listeners, and to the page of "main" for another view), then loads a window's own view on its
  // window's application page again and a child view on `url` (through its navigation handler, as any
  // load), at once or bounded as shell/fin_de_proceso.hpp says.
  void al_terminar_proceso_web(const std::string& etiqueta, const std::string& motivo, const std::string& url);
  // A key pressed while a child web view of `ventana` holds the focus (main thread): a window shortcut is
  // handed to the page of the window's own view, which sees it as its own key press (true); any other key
  // is left to the child view (false).
  bool tecla_en_vista_hija(const std::string& ventana, const Tecla& t);
  // A window is gone and its listeners have heard it (main thread): the program ends with its last window.
  void al_destruirse_ventana();
  // A web view's loads as its engine reports them (main thread), with what the backend keeps of the view for
  // the navigation rules. A load started while the view showed `mostrada`: a child view's load that the
  // native side did not ask for reports its target before it commits, and until it commits or ends the
  // view's URL is still `mostrada`.
  void al_empezar_carga(const std::string& etiqueta, const std::string& mostrada, const politica::Navegaciones& n);
  // The view committed a new document: its page's subscriptions end, what the native side asked for is no
  // longer let through unasked, the bridge judges its page afresh, and a window's own view raises
  // kDocumentoNuevo.
  void al_comprometer_documento(const std::string& etiqueta, politica::Navegaciones& n);
  // The load ended, loaded or failed.
  void al_acabar_carga(const std::string& etiqueta);
  // True when the page of the web view listens to the event (main thread).
  bool suscrita(const std::string& vista, const std::string& evento) const;
  // True when the calling window's page may use the shell operation `operacion` ("plugin:…").
  bool concedido(const std::string& ventana, const std::string& operacion) const;
  // The web view has started a new document or is gone: the bridge judges its page afresh at the next call.
  void olvidar_pagina(const std::string& vista);
  // Stops the runtime's threads (joins them); called by the backend when the loop has ended.
  void detener_runtime();
  // Jobs of the blocking pool not finished yet.
  int bloqueantes_en_curso() const { return bloqueantes_.load(); }
  static constexpr int kHilosDelRuntime = 4;

  virtual void publicar(std::function<void()> f) = 0;  // queue onto the main loop

  virtual Res<> hacer_crear_ventana(const EspecVentana& espec) = 0;
  virtual bool hacer_existe_ventana(const std::string& etiqueta) = 0;
  virtual std::vector<std::string> hacer_ventanas() = 0;
  virtual Res<> hacer_ventana(OpVentana op, const std::string& etiqueta) = 0;
  virtual void hacer_al_evento_de_ventana(const std::string& etiqueta, OyenteVentana oyente) = 0;
  virtual Res<> hacer_ventana_fondo(const std::string& etiqueta, std::optional<bool> oscuro) = 0;

  virtual Res<> hacer_crear_vista(const std::string& ventana, EspecVista espec) = 0;
  virtual bool hacer_existe_vista(const std::string& etiqueta) = 0;
  virtual std::vector<std::string> hacer_vistas() = 0;
  virtual Res<> hacer_vista(OpVista op, const std::string& etiqueta) = 0;
  virtual Res<> hacer_vista_mover(const std::string& etiqueta, int64_t x, int64_t y) = 0;
  virtual Res<> hacer_vista_redimensionar(const std::string& etiqueta, int64_t ancho, int64_t alto) = 0;
  virtual Res<> hacer_vista_zoom(const std::string& etiqueta, double factor) = 0;
  virtual Res<> hacer_vista_navegar(const std::string& etiqueta, const std::string& url) = 0;
  virtual Res<> hacer_vista_evaluar(const std::string& etiqueta, const std::string& js) = 0;
  virtual Res<std::string> hacer_vista_url(const std::string& etiqueta) = 0;
  // Starts clearing the browsing data; `fin` runs on the main thread once the clear has ended.
  virtual void hacer_vista_borrar_datos(const std::string& etiqueta, std::function<void(Res<>)> fin) = 0;

  // Delivers an event (JSON text) to the pages of every web view, or of those labelled `a`.
  virtual void hacer_emitir(const std::string& nombre, const std::string& carga, const std::string* a) = 0;

  virtual Res<> hacer_abrir_url(const std::string& url) = 0;
  virtual Res<> hacer_mostrar_en_carpeta(const std::string& ruta) = 0;
  virtual Res<> hacer_abrir_ruta(const std::string& ruta) = 0;
  virtual void hacer_salir(int estado) = 0;
  // Starts the program again in place of this process: returns only when it could not (why). A shell that
  // cannot replace itself answers success.
  virtual Res<> hacer_reiniciar() = 0;
  // Hooks of the shell's own operations ("plugin:…"), called once their arguments are checked.
  // The appearance of every window; nullopt follows the system's.
  virtual void hacer_tema(std::optional<Tema> tema) = 0;
  // OS information by name ("plataforma", "arquitectura"…); nullopt when this shell does not provide it.
  virtual std::optional<Json> hacer_info_so(std::string_view dato) = 0;
  // A shell operation granted to the calling window is about to run (the headless shell logs it).
  virtual void al_operar(const Llamada& llamada);
  // True when the web view shows an application window's own page (it may use the bridge).
  virtual bool hacer_es_vista_propia(const std::string& vista) = 0;

 private:
  friend struct detalle::Operaciones;
  void* buscar_estado(std::type_index tipo, const char* nombre);
  // Checks and runs a granted shell operation (shell/operaciones.cpp).
  void atender_operacion(Llamada& llamada);
  // Whether the calling page is the application's own, judged once per document and address of its view.
  bool pagina_propia(const Llamada& llamada);
  Res<> en_principal_res(std::function<Res<>()> f);
  // Main thread: the window's own web view of that label; the zoom, its factor checked first.
  bool es_vista_de_ventana(const std::string& etiqueta);
  // Subscribes (or unsubscribes) the page of a web view to an event; false when there is no such view.
  bool suscribir(const std::string& vista, const std::string& evento, bool alta);
  // A web view made anew under that label starts with no subscriptions, no load under way and no ended
  // web process.
  void vista_nueva(const std::string& etiqueta);
  Res<> zoom_comprobado(const std::string& etiqueta, double factor);
  // Main thread (shell/fin_de_proceso.cpp): the application page of a window's own view; the load of a
  // window's view after its pause; a load asked of a view whose process has ended (a pause still waiting
  // loads nothing after it); a reload, which takes a child view left unloaded back to its page.
  std::optional<std::string> pagina_de_ventana(const std::string& etiqueta) const;
  asio::awaitable<void> cargar_tras_pausa(std::string etiqueta, uint64_t turno, Duracion pausa);
  void cargado_tras_fin(const std::string& etiqueta);
  Res<> recargar_vista(const std::string& etiqueta);

  Contexto contexto_;
  Carpetas carpetas_;
  std::vector<Servicio> servicios_;
  AlSegundoArranque al_segundo_arranque_;
  AlRecibirEnlaces al_recibir_enlaces_;
  std::unique_ptr<detalle::Estados> estados_;
  ManejadorDeComandos manejador_;
  Preparacion preparacion_;
  struct PaginaJuzgada {
    std::string url;
    bool propia = false;
  };
  std::mutex paginas_mutex_;
  std::map<std::string, PaginaJuzgada, std::less<>> paginas_;  // by web view
  std::map<std::string, std::string> paginas_de_ventana_;      // page of each window created after start (main thread)
  std::map<std::string, fin_de_proceso::Historial> fines_de_proceso_;  // by web view (main thread)
  // Main thread, by web view: the page's subscriptions (event → count), and the URL still shown while a
  // load is provisional.
  std::map<std::string, std::map<std::string, int>> suscripciones_;
  std::map<std::string, std::string> mostradas_;
  std::mutex oyentes_mutex_;
  std::multimap<std::string, std::function<void(const std::string&)>> oyentes_;
  asio::io_context runtime_{kHilosDelRuntime};
  asio::executor_work_guard<asio::io_context::executor_type> runtime_activo_{runtime_.get_executor()};
  std::vector<std::thread> hilos_del_runtime_;
  std::atomic<int> bloqueantes_{0};
  asio::thread_pool bloqueo_;
};

}  // namespace shell
