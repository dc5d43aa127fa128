// The desktop shell on GTK 4 + WebKitGTK 6.0: the GLib main loop is the main thread; windows hold a
// GtkOverlay whose child is the window's web view and whose overlays are the child web views; the app
// scheme serves the compiled-in front-end; the page bridge is a script message handler with reply.
#pragma once

#include "../shell.hpp"
#include "llavero.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace shell::gtk {

class Esquema;

// Leaves only the editing actions (cut, copy, paste, select all) in a context menu of an application page
// (a WebKitContextMenu); false when none is left, and then no menu is shown.
bool podar_menu_contextual(void* menu);

class Aplicacion final : public App {
 public:
  // GTK must have been initialised. `escucha`: the single-instance socket to serve (-1 for none).
  Aplicacion(Constructor constructor, Contexto contexto, int escucha = -1, std::string ruta_escucha = {});
  ~Aplicacion() override;

  static Aplicacion* actual();

  // Creates the configured windows and runs the setup hook; first-launch deep links follow on the loop.
  Res<> iniciar(const std::vector<std::string>& args = {});
  // Runs the GLib main loop until `salir` or until no window is left; answers the exit status.
  int bucle();
  // Serves the main loop until `listo()` holds or `limite` of real time passes (tests).
  bool esperar(const std::function<bool()>& listo, std::chrono::milliseconds limite = std::chrono::seconds(10));
  // Evaluates `js` in a web view and hands its value as JSON text (or the exception's text) to `fin`, on the
  // main thread. Tests and the benchmark use it.
  void evaluar_con_resultado(const std::string& etiqueta, const std::string& js,
                             std::function<void(bool ok, std::string valor)> fin);
  // The position and size of a web view as laid out (logical pixels); whether it and its window are shown.
  std::optional<Rect> asignacion(const std::string& etiqueta);
  std::optional<bool> visible(const std::string& etiqueta);
  std::optional<double> zoom(const std::string& etiqueta);
  const Esquema& esquema() const { return *esquema_; }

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
  bool hacer_es_vista_propia(const std::string& vista) override;

 public:
  // Internal records, reached from the GTK and WebKit callbacks.
  struct Ventana;
  struct Vista;
  void al_destruir_ventana(const std::string& etiqueta);
  bool al_pedir_cierre(const std::string& etiqueta);
  void al_mensaje(Vista& vista, const std::string& json, void* respuesta, void* contexto_js);
  bool al_decidir(Vista& vista, void* decision, int tipo);
  void al_cambiar_carga(Vista& vista, int evento);
  bool al_fallar_carga(Vista& vista, const char* uri, const void* error);
  // A TLS failure of a child web view: a loopback host whose certificate the test authority
  // (shell::autoridad_de_prueba) issued is allowed for the loopback hosts and the page loaded again.
  bool al_fallar_tls(Vista& vista, const char* uri, void* certificado);
  void al_descargar(void* descarga);
  bool al_pedir_descarga(const std::string& etiqueta, PeticionDescarga& peticion);
  void al_terminar_descarga(const std::string& etiqueta, const FinDescarga& fin);
  Vista* vista_de(void* widget);
  // A key press that reached a window (a GtkWindow), before its focus widget: true when it was handled.
  bool al_pulsar(void* ventana, unsigned keyval, unsigned estado);
  // A web view's process has ended; handled on the loop's next turn, once the engine is done with it.
  void al_proceso_terminado(const std::string& etiqueta, const std::string& motivo, const std::string& url) {
    publicar([this, etiqueta, motivo, url] { al_terminar_proceso_web(etiqueta, motivo, url); });
  }
  void deep_links(const std::vector<std::string>& args);
  void segunda_llegada(std::vector<std::string> args, std::string cwd);
  // SIGTERM, SIGINT or SIGHUP: ends the program as closing the first window does, so that the web engine
  // writes out its storage.
  void terminar_por_senal();

 private:
  Res<> crear_vista_interna(const std::string& ventana, EspecVista espec, bool principal, bool propia, Vista** creada);
  void quitar_vista(const std::string& etiqueta);
  void cerrar_escucha();
  void servir_instancias();

  std::thread::id hilo_principal_;
  void* bucle_ = nullptr;   // GMainLoop
  void* sesion_ = nullptr;  // WebKitNetworkSession
  int estado_salida_ = 0;
  bool saliendo_ = false;
  std::unique_ptr<Esquema> esquema_;
  std::map<std::string, std::unique_ptr<Ventana>> ventanas_;
  std::map<std::string, std::unique_ptr<Vista>> vistas_;
  int escucha_ = -1;
  std::string ruta_escucha_;
  bool tema_inicial_oscuro_ = false;
  LlaveroSecreto llavero_;
  std::vector<unsigned> senales_;  // GLib sources of the signals
};

}  // namespace shell::gtk
