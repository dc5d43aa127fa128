// Test support: a headless application, temporary folders and environment, and the driver as a child.
#pragma once

#include "config/configuracion.hpp"
#include "lib.hpp"
#include "shell/headless/headless.hpp"

#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace prueba {

using shell::Json;

struct Respuesta {
  bool ok = false;
  Json valor;
};

// The keychain of the applications built from now on; null: each its own in-memory one.
void llavero_de_las_apps(std::shared_ptr<shell::Llavero> llavero);

// A headless application built from the program's start-up (or a given builder) and set up.
class AppDePrueba {
 public:
  AppDePrueba();
  AppDePrueba(shell::Constructor c, shell::Contexto ctx);
  ~AppDePrueba();

  shell::headless::Aplicacion& app() { return *app_; }
  shell::headless::Aplicacion* operator->() { return app_.get(); }

  // Calls a command as the page of `ventana` would and waits for its answer.
  Respuesta llamar(const std::string& nombre, Json args = Json::object(), const std::string& ventana = "main",
                   const std::string& pagina = "");
  // Starts a call; the answer lands in the slot when it comes.
  std::shared_ptr<std::optional<Respuesta>> empezar(const std::string& nombre, Json args = Json::object(),
                                                    const std::string& ventana = "main",
                                                    const std::string& pagina = "");
  // Serves the main thread until the slot holds an answer.
  Respuesta esperar(const std::shared_ptr<std::optional<Respuesta>>& r,
                    std::chrono::milliseconds limite = std::chrono::seconds(30));

  // The logged operations named `op` (events have "evento" instead).
  std::vector<Json> ops(const std::string& op) const;
  std::vector<Json> eventos(const std::string& nombre) const;

 private:
  std::unique_ptr<shell::headless::Aplicacion> app_;
};

// A fresh folder, removed with its content at the end.
// Ways to put an entry that is no regular file at a path: a FIFO, which an open waits on for a writer, and a
// link to one.
struct EntradaNoRegular {
  const char* nombre;
  void (*poner)(const std::string& ruta);
};
extern const EntradaNoRegular kEntradasNoRegulares[2];

class CarpetaTemporal {
 public:
  CarpetaTemporal();
  ~CarpetaTemporal();
  const std::string& ruta() const { return ruta_; }

 private:
  std::string ruta_;
};

// Sets (or unsets, with nullopt) an environment variable for the life of the value.
class Entorno {
 public:
  Entorno(std::string nombre, std::optional<std::string> valor);
  ~Entorno();

 private:
  std::string nombre_;
  std::optional<std::string> antes_;
};

namespace detalle {
template <class T>
asio::awaitable<void> entregar(asio::awaitable<T> a, std::promise<T>* p) {
  p->set_value(co_await std::move(a));
}
}  // namespace detalle

// Runs an awaitable as a runtime task and waits (real time) for its value.
template <class T>
T correr(shell::App& app, asio::awaitable<T> a, std::chrono::seconds limite = std::chrono::seconds(20)) {
  std::promise<T> p;
  auto f = p.get_future();
  app.lanzar(detalle::entregar(std::move(a), &p));
  if (f.wait_for(limite) != std::future_status::ready) throw std::runtime_error("no answer");
  return f.get();
}

std::string leer_archivo(const std::string& ruta);
void escribir_archivo(const std::string& ruta, std::string_view contenido);

// kestrova-sonda as a child process, spoken to over its JSON-lines protocol.
class Sonda {
 public:
  // `entorno`: variables set (value) or removed (nullopt) for the child; `delante`: a command line that
  // runs the driver as its last argument (found on PATH), e.g. {"prlimit", "--fsize=4096", "--"}.
  explicit Sonda(std::map<std::string, std::optional<std::string>> entorno = {}, std::vector<std::string> delante = {});
  ~Sonda();

  void enviar(const Json& linea);
  void enviar_texto(const std::string& linea);
  // The next line, or nullopt after `limite`.
  std::optional<Json> leer(std::chrono::milliseconds limite = std::chrono::seconds(10));
  // Reads until the answer to `id`; lines read meanwhile stay in `vistas()`.
  std::optional<Json> esperar_id(const Json& id, std::chrono::milliseconds limite = std::chrono::seconds(10));
  // Sends a call and waits for its answer.
  std::optional<Json> invocar(const std::string& nombre, Json args = Json::object(), Json extra = Json::object());
  const std::vector<Json>& vistas() const { return vistas_; }
  void cerrar_entrada();
  // Waits for the child to end; its exit status, or -1.
  int esperar_fin(std::chrono::milliseconds limite = std::chrono::seconds(10));
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int entrada_ = -1;
  int salida_ = -1;
  std::string pendiente_;
  std::vector<Json> vistas_;
  int siguiente_id_ = 1000;
  int estado_ = -1;
  bool terminado_ = false;
};

}  // namespace prueba
