// The in-memory shell: windows and web views are records, every operation asked of the shell is logged,
// time is a virtual clock that moves only when told, and tests fire what a real shell would deliver.
#pragma once

#include "../politica.hpp"
#include "../shell.hpp"

#include <condition_variable>
#include <deque>
#include <thread>

namespace shell::headless {

class Aplicacion final : public App {
 public:
  Aplicacion(Constructor constructor, Contexto contexto);
  ~Aplicacion() override;

  // The most recently built headless application (the driver reaches it through this).
  static Aplicacion* actual();

  // Creates the configured windows and runs the setup hook, as the loop's start does.
  Res<> iniciar();
  // Runs the main loop until `salir` (or the end of the driver's input); answers the exit status.
  int bucle();
  // Runs every task queued for the main thread; answers how many ran.
  int bombear();
  // Jobs queued for the main thread from other threads since the start.
  uint64_t publicados() const;
  // Runs main-thread tasks until `listo()` holds or `limite` of real time passes.
  bool esperar(const std::function<bool()>& listo, std::chrono::milliseconds limite = std::chrono::seconds(10));
  bool terminada() const { return terminada_; }
  // Called on the main thread when the loop is told to end.
  void al_salir(std::function<void()> f) { al_salir_ = std::move(f); }
  int estado_de_salida() const { return estado_salida_; }

  // ---- operations log
  using Oyente = std::function<void(const Json&)>;
  // Receives every logged operation and emitted event (any thread; serialised by the shell).
  void al_registrar(Oyente oyente);
  std::vector<Json> registro() const;
  void limpiar_registro();

  // ---- what a page or the system would do
  // A page call; `pagina` empty means the application page of the window.
  void llamar(std::string nombre, Json args, std::string ventana, std::string pagina, Respondedor::Entrega entrega,
              Repetidas repetidas = {});
  // Answers {"cerrada": bool}.
  bool simular_cierre(const std::string& etiqueta);
  void simular_segunda_instancia(std::vector<std::string> args, std::string cwd);
  // Deep links as the service hands them over, from its payload text (a JSON array of URLs; other text
  // hands nothing).
  void simular_enlace(const std::string& carga);
  // Moves the virtual clock, firing every due timer in order; answers once they have run.
  void avanzar(std::chrono::milliseconds d);
  // Timers waiting on the virtual clock.
  std::size_t temporizadores();
  // Serves the main thread until it is idle and every runtime task waits (on a timer, a socket or a lock);
  // false when that has not happened within `limite` of real time.
  bool reposar(std::chrono::milliseconds limite = std::chrono::seconds(10));
  // Web-view handlers as a real shell calls them, through the shared rules (shell/politica.hpp); nullopt
  // when the view is missing. `gesto` false: a navigation that no user gesture started.
  std::optional<bool> simular_navegacion(const std::string& etiqueta, const std::string& url, bool gesto = true);
  // The main frame is about to show what it loaded from `url`: true lets it, and the view commits the new
  // document; false stops it.
  std::optional<bool> simular_carga_principal(const std::string& etiqueta, const std::string& url);
  // A frame received its document's response: what it does with it (a download is then the engine's, and
  // reaches the handler through `simular_descarga`).
  std::optional<politica::Destino> simular_respuesta(const std::string& etiqueta, const politica::Respuesta& r);
  // A load of the main frame failed (`detenida`: it was stopped): true drops the engine's error page.
  std::optional<bool> simular_carga_fallida(const std::string& etiqueta, const std::string& url, bool detenida);
  bool simular_nueva_ventana(const std::string& etiqueta, const std::string& url, bool gesto = true);
  // A load started, or finished: a finished load commits its document first, unless it did since it
  // started; a window's own web view commits as its load starts.
  bool simular_carga(const std::string& etiqueta, const std::string& url, bool terminada);
  // Answers the handler's decision and the destination it chose. The download is `id`, or a new one.
  std::optional<std::pair<bool, std::string>> simular_descarga(const std::string& etiqueta, const std::string& url,
                                                               const std::string& destino,
                                                               std::optional<uint64_t> id = std::nullopt);
  // Ends download `id`; without one, the earliest unfinished download of that view and URL (or a new id).
  bool simular_fin_descarga(const std::string& etiqueta, const std::string& url, std::optional<std::string> ruta,
                            bool ok, std::optional<uint64_t> id = std::nullopt);
  // A download id not used before in this run.
  uint64_t nueva_descarga();
  // A key pressed while the web view `etiqueta` holds the focus; true when the shell handed it to the
  // page of the view's window (a child view and a window shortcut), false when it stays with the view.
  bool simular_tecla(const std::string& etiqueta, const Tecla& t);
  // The web process of a web view ends with the engine's reason, as a real shell reports it.
  void simular_fin_de_proceso(const std::string& etiqueta, const std::string& motivo);
  // Sets what the current-URL query of a web view answers.
  bool fijar_url(const std::string& etiqueta, const std::string& url);
  // The state of a web view record as JSON (visible, zona, zoom, url…), null when absent.
  Json vista(const std::string& etiqueta);
  // Makes the next operations named `op` fail with `texto` (empty text: stop failing).
  void fallar(const std::string& op, const std::string& texto);
  // The in-memory keychain (unless another one was given); a test locks it or makes it unreachable.
  LlaveroEnMemoria* llavero_en_memoria() { return en_memoria_.get(); }
  // Uses `l` as the keychain from now on (a test against a real one).
  void usar_llavero(std::shared_ptr<Llavero> l);
  // The appearance last set by the page; nullopt follows the system's.
  std::optional<Tema> tema() const;

  // ---- App
  bool en_hilo_principal() const override;
  Llavero& llavero() override;
  Instante ahora() override;
  asio::awaitable<void> dormir(Duracion d) override;

 protected:
  void publicar(std::function<void()> f) override;
  Res<> hacer_crear_ventana(const EspecVentana& espec) override;
  bool hacer_existe_ventana(const std::string& etiqueta) override;
  std::vector<std::string> hacer_ventanas() override;
  Res<> hacer_ventana(OpVentana op, const std::string& etiqueta) override;
  void hacer_al_evento_de_ventana(const std::string& etiqueta, OyenteVentana oyente) override;
  Res<> hacer_ventana_fondo(const std::string& etiqueta, std::optional<bool> oscuro) override;
  Res<> hacer_crear_vista(const std::string& ventana, EspecVista espec) override;
  bool hacer_existe_vista(const std::string& etiqueta) override;
  std::vector<std::string> hacer_vistas() override;
  Res<> hacer_vista(OpVista op, const std::string& etiqueta) override;
  Res<> hacer_vista_mover(const std::string& etiqueta, int64_t x, int64_t y) override;
  Res<> hacer_vista_redimensionar(const std::string& etiqueta, int64_t ancho, int64_t alto) override;
  Res<> hacer_vista_zoom(const std::string& etiqueta, double factor) override;
  Res<> hacer_vista_navegar(const std::string& etiqueta, const std::string& url) override;
  Res<> hacer_vista_evaluar(const std::string& etiqueta, const std::string& js) override;
  Res<std::string> hacer_vista_url(const std::string& etiqueta) override;
  void hacer_vista_borrar_datos(const std::string& etiqueta, std::function<void(Res<>)> fin) override;
  void hacer_emitir(const std::string& nombre, const std::string& carga, const std::string* a) override;
  Res<> hacer_abrir_url(const std::string& url) override;
  Res<> hacer_mostrar_en_carpeta(const std::string& ruta) override;
  Res<> hacer_abrir_ruta(const std::string& ruta) override;
  void hacer_salir(int estado) override;
  Res<> hacer_reiniciar() override;
  void hacer_tema(std::optional<Tema> tema) override;
  std::optional<Json> hacer_info_so(std::string_view dato) override;
  void al_operar(const Llamada& llamada) override;
  bool hacer_es_vista_propia(const std::string& vista) override;

 private:
  struct Ventana;
  struct Vista;
  struct Temporizador;

  Aplicacion(Constructor constructor, Contexto contexto, std::shared_ptr<std::atomic<uint64_t>> pasos);
  // Holds every runtime thread in a step of one round at the same time, so that nothing else runs then and
  // every step queued before the round has run, calling `servir` while it waits; answers the steps done
  // before the round, counted while the threads are held. Nothing after `limite`.
  std::optional<uint64_t> ronda_del_runtime(const std::function<void()>& servir, std::chrono::milliseconds limite);

  void anotar(Json op);
  void asentar();
  Res<> fallo_simulado(const std::string& op);
  void cerrar_vistas_de(const std::string& ventana);
  // The view shows the document loaded from `url`, committed as the engine commits one.
  void comprometer(const std::string& etiqueta, const std::string& url);

  std::shared_ptr<std::atomic<uint64_t>> pasos_;  // steps the runtime's threads ran, one at a time
  std::thread::id hilo_principal_;
  mutable std::mutex cola_mutex_;
  std::condition_variable cola_cv_;
  std::deque<std::function<void()>> cola_;
  uint64_t publicados_ = 0;
  bool terminada_ = false;
  int estado_salida_ = 0;
  std::function<void()> al_salir_;

  // main-thread data
  std::map<std::string, Ventana> ventanas_;
  std::map<std::string, Vista> vistas_;
  std::map<std::string, std::string> fallos_;
  uint64_t ultima_descarga_ = 0;
  std::map<uint64_t, std::pair<std::string, std::string>> descargas_en_curso_;  // id → view, URL

  std::shared_ptr<LlaveroEnMemoria> en_memoria_ = std::make_shared<LlaveroEnMemoria>();
  std::shared_ptr<Llavero> llavero_ = en_memoria_;
  mutable std::mutex ajustes_mutex_;
  std::optional<Tema> tema_;

  mutable std::mutex registro_mutex_;
  std::vector<Json> registro_;
  Oyente oyente_;

  std::mutex reloj_mutex_;
  Instante base_;
  Duracion desplazamiento_{0};
  std::multimap<Instante, std::shared_ptr<Temporizador>> temporizadores_;
};

// Called by `shell::ejecutar` once the application is built and set up, before its loop runs.
void al_construir(std::function<void(Aplicacion&)> hook);

}  // namespace shell::headless
