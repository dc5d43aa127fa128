/*
 * Support for the tests: AppDePrueba runs the headless application in process and turns its
 * callback answers into blocking calls. CarpetaTemporal, Entorno and the file helpers give a test
 * a private folder and environment, both undone on destruction. Sonda starts the driver as a child
 * process that speaks one JSON object per line over two pipes, matching answers to requests by id.
 * A keychain given to llavero_de_las_apps goes to each AppDePrueba built after it.
 */
#include "apoyo.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace prueba {

AppDePrueba::AppDePrueba() : AppDePrueba(kestrova::ensamblar(), kestrova::config::contexto()) {}

namespace {
// Shared with each AppDePrueba built afterwards; while it is null, no keychain is handed over.
std::shared_ptr<shell::Llavero> g_llavero;
}

void llavero_de_las_apps(std::shared_ptr<shell::Llavero> llavero) { g_llavero = std::move(llavero); }

AppDePrueba::AppDePrueba(shell::Constructor c, shell::Contexto ctx)
    : app_(std::make_unique<shell::headless::Aplicacion>(std::move(c), std::move(ctx))) {
  // The keychain is handed over before iniciar, so start-up already uses it; a failed start
  // throws, and the test fails at construction.
  if (g_llavero) app_->usar_llavero(g_llavero);
  auto r = app_->iniciar();
  if (!r) throw std::runtime_error("could not start: " + r.error().texto);
}

AppDePrueba::~AppDePrueba() = default;

std::shared_ptr<std::optional<Respuesta>> AppDePrueba::empezar(const std::string& nombre, Json args,
                                                               const std::string& ventana, const std::string& pagina) {
  // Shared between the caller and the callback, so the answer outlives this frame; it stays empty
  // until the callback runs.
  auto slot = std::make_shared<std::optional<Respuesta>>();
  app_->llamar(nombre, std::move(args), ventana, pagina, [slot](bool ok, Json v) {
    *slot = Respuesta{ok, std::move(v)};
  });
  return slot;
}

Respuesta AppDePrueba::esperar(const std::shared_ptr<std::optional<Respuesta>>& r, std::chrono::milliseconds limite) {
  // Lets the app run until the slot is filled or the limit passes, and throws on timeout instead
  // of returning an empty answer.
  if (!app_->esperar([&] { return r->has_value(); }, limite)) throw std::runtime_error("no answer in time");
  return **r;
}

Respuesta AppDePrueba::llamar(const std::string& nombre, Json args, const std::string& ventana,
                              const std::string& pagina) {
  return esperar(empezar(nombre, std::move(args), ventana, pagina));
}

std::vector<Json> AppDePrueba::ops(const std::string& op) const {
  std::vector<Json> r;
  // Log entries without an "op" field compare as "", so only a call with "" would match them.
  for (const auto& j : app_->registro())
    if (j.value("op", "") == op) r.push_back(j);
  return r;
}

std::vector<Json> AppDePrueba::eventos(const std::string& nombre) const {
  std::vector<Json> r;
  for (const auto& j : app_->registro())
    if (j.value("evento", "") == nombre) r.push_back(j);
  return r;
}

// ---- folders and environment

CarpetaTemporal::CarpetaTemporal() {
  std::string plantilla = (std::filesystem::temp_directory_path() / "kestrova-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, which needs the writable buffer that data() gives.
  if (!mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp failed");
  ruta_ = plantilla;
}

// ASSERT_EQ inside these void lambdas fails the current test and returns from the lambda.
const EntradaNoRegular kEntradasNoRegulares[2] = {
    {"a FIFO", [](const std::string& r) { ASSERT_EQ(::mkfifo(r.c_str(), 0600), 0); }},
    {"a link to a FIFO",
     [](const std::string& r) {
       ASSERT_EQ(::mkfifo((r + ".fifo").c_str(), 0600), 0);
       std::filesystem::create_symlink(r + ".fifo", r);
     }},
};

CarpetaTemporal::~CarpetaTemporal() {
  std::error_code ec;
  // Gives the owner full rights on the folder again, so a test that removed them does not stop
  // remove_all. The error code keeps the destructor from throwing.
  std::filesystem::permissions(ruta_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(ruta_, ec);
}

Entorno::Entorno(std::string nombre, std::optional<std::string> valor) : nombre_(std::move(nombre)) {
  // Keeps the earlier value, if any; the destructor then restores it, or unsets the variable when
  // there was none. A nullopt valor unsets the variable for the object's lifetime.
  if (const char* v = std::getenv(nombre_.c_str())) antes_ = v;
  if (valor)
    setenv(nombre_.c_str(), valor->c_str(), 1);
  else
    unsetenv(nombre_.c_str());
}

Entorno::~Entorno() {
  if (antes_)
    setenv(nombre_.c_str(), antes_->c_str(), 1);
  else
    unsetenv(nombre_.c_str());
}

std::string leer_archivo(const std::string& ruta) {
  // Binary mode returns the bytes unchanged; a missing file gives an empty string.
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void escribir_archivo(const std::string& ruta, std::string_view contenido) {
  // Creates any missing parent folders; trunc replaces earlier content.
  std::filesystem::create_directories(std::filesystem::path(ruta).parent_path());
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
}

// ---- the driver as a child

Sonda::Sonda(std::map<std::string, std::optional<std::string>> entorno, std::vector<std::string> delante) {
  int a[2], b[2];
  // Pipe a carries requests to the child's stdin and b carries its stdout back. O_CLOEXEC keeps
  // the parent's ends out of the child, while the dup2 copies on 0 and 1 do not carry the flag.
  if (pipe2(a, O_CLOEXEC) != 0 || pipe2(b, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, a[0], 0);
  posix_spawn_file_actions_adddup2(&acciones, b[1], 1);

  // The child gets a copy of this process's environment; each entry of entorno then sets its
  // variable, or removes it when the value is nullopt.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    auto igual = s.find('=');
    if (igual != std::string::npos) vars[s.substr(0, igual)] = s.substr(igual + 1);
  }
  for (const auto& [k, v] : entorno) {
    if (v)
      vars[k] = *v;
    else
      vars.erase(k);
  }
  std::vector<std::string> textos;
  for (const auto& [k, v] : vars) textos.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& t : textos) envp.push_back(t.data());
  envp.push_back(nullptr);

  std::vector<std::string> linea = std::move(delante);
  // The driver path goes after delante, so delante can be a wrapper such as prlimit that runs it;
  // posix_spawnp searches PATH for the first word.
  linea.push_back(KESTROVA_SONDA);
  std::vector<char*> argv;
  for (auto& a : linea) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, linea[0].c_str(), &acciones, nullptr, argv.data(), envp.data()) != 0)
    throw std::runtime_error("could not start " + linea[0]);
  posix_spawn_file_actions_destroy(&acciones);
  // The parent closes the child's ends, so a read sees end of file once the child's stdout closes.
  close(a[0]);
  close(b[1]);
  entrada_ = a[1];
  salida_ = b[0];
}

Sonda::~Sonda() {
  // Closing the input lets the driver end on end of file; a child still running after five seconds
  // is killed and reaped.
  cerrar_entrada();
  if (esperar_fin(std::chrono::seconds(5)) == -1 && !terminado_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (salida_ >= 0) close(salida_);
}

void Sonda::enviar_texto(const std::string& linea) {
  std::string t = linea + "\n";
  const char* p = t.data();
  std::size_t resto = t.size();
  // write may take fewer bytes than asked, so the loop continues until the whole newline-framed
  // line is sent.
  while (resto > 0) {
    ssize_t n = write(entrada_, p, resto);
    if (n <= 0) throw std::runtime_error("write to the driver failed");
    p += n;
    resto -= static_cast<std::size_t>(n);
  }
}

void Sonda::enviar(const Json& linea) { enviar_texto(linea.dump()); }

std::optional<Json> Sonda::leer(std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  for (;;) {
    // pendiente_ keeps the bytes after the last complete line between calls, so one read may yield
    // several lines.
    auto nl = pendiente_.find('\n');
    if (nl != std::string::npos) {
      std::string linea = pendiente_.substr(0, nl);
      pendiente_.erase(0, nl + 1);
      Json j = Json::parse(linea, nullptr, false);
      if (j.is_discarded()) throw std::runtime_error("the driver wrote a line that is not JSON: " + linea);
      return j;
    }
    auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (queda.count() <= 0) return std::nullopt;
    pollfd p{salida_, POLLIN, 0};
    // A timeout or error from poll loops back, where the remaining time is computed again.
    if (poll(&p, 1, static_cast<int>(queda.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(salida_, buf, sizeof buf);
    // End of file or a read error gives nullopt, the same as a timeout.
    if (n <= 0) return std::nullopt;
    pendiente_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<Json> Sonda::esperar_id(const Json& id, std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  for (;;) {
    auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (queda.count() <= 0) return std::nullopt;
    auto j = leer(queda);
    if (!j) return std::nullopt;
    if (j->is_object() && j->contains("id") && (*j)["id"] == id) return j;
    // Lines for other ids are kept in vistas_ rather than dropped.
    vistas_.push_back(*j);
  }
}

std::optional<Json> Sonda::invocar(const std::string& nombre, Json args, Json extra) {
  // Fields from extra are kept, but id, invocar and args always overwrite them; ids increase for
  // each Sonda.
  Json linea = extra;
  const int id = siguiente_id_++;
  linea["id"] = id;
  linea["invocar"] = nombre;
  linea["args"] = std::move(args);
  enviar(linea);
  return esperar_id(id);
}

void Sonda::cerrar_entrada() {
  if (entrada_ >= 0) close(entrada_);
  entrada_ = -1;
}

int Sonda::esperar_fin(std::chrono::milliseconds limite) {
  if (terminado_) return estado_;
  const auto fin = std::chrono::steady_clock::now() + limite;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      terminado_ = true;
      // An exit code, or 128 plus the signal number; the status is cached because a reaped child
      // cannot be waited on again. A timeout returns -1.
      estado_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return estado_;
    }
    if (std::chrono::steady_clock::now() >= fin) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace prueba
