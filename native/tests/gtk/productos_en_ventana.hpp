// The program's native side on the GTK shell with real WebKitGTK, against the standalone test panel run as
// a child process: a signed-in session, the panel's products, commands called as the main page calls them,
// and a BROWSER script that records what the system browser was asked to open. For the window tests of
// product views and their benchmark; GTK must be initialised and a display present.
#pragma once

#include "acceso/sesion.hpp"
#include "config/configuracion.hpp"
#include "gtk/casa.hpp"
#include "lib.hpp"
#include "productos/productos.hpp"
#include "shell/gtk/gtk.hpp"

#include <brotli/encode.h>
#include <fcntl.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace prueba {

namespace fs = std::filesystem;
using shell::Json;
using namespace std::chrono_literals;

inline std::string leer_todo(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The processes that descend from this one (children first), with their names.
inline std::vector<std::pair<pid_t, std::string>> procesos_descendientes() {
  std::map<pid_t, std::pair<pid_t, std::string>> padre;  // pid → parent, name
  for (const auto& d : fs::directory_iterator("/proc")) {
    const std::string n = d.path().filename();
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = leer_todo(d.path() / "stat");
    const auto inicio = stat.find('('), fin = stat.rfind(')');
    if (inicio == std::string::npos || fin == std::string::npos) continue;
    std::istringstream resto(stat.substr(fin + 1));
    std::string estado;
    pid_t p = 0;
    if (resto >> estado >> p) padre[std::stoi(n)] = {p, stat.substr(inicio + 1, fin - inicio - 1)};
  }
  std::vector<std::pair<pid_t, std::string>> suyos;
  std::vector<pid_t> frontera{getpid()};
  for (std::size_t i = 0; i < frontera.size(); ++i)
    for (const auto& [hijo, p] : padre)
      if (p.first == frontera[i]) {
        frontera.push_back(hijo);
        suyos.emplace_back(hijo, p.second);
      }
  return suyos;
}

// Runs a shell command and answers its standard output.
inline std::string salida_de(const std::string& orden) {
  std::string r;
  if (FILE* f = popen(orden.c_str(), "r")) {
    char b[4096];
    std::size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0) r.append(b, n);
    pclose(f);
  }
  return r;
}

inline pid_t padre_de(pid_t pid) {
  const std::string stat = prueba::leer_todo("/proc/" + std::to_string(pid) + "/stat");
  const auto fin = stat.rfind(')');
  if (fin == std::string::npos) return 0;
  char estado = 0;
  int ppid = 0;
  return std::sscanf(stat.c_str() + fin + 1, " %c %d", &estado, &ppid) == 2 ? ppid : 0;
}

// The web processes this test program has started, directly or through a sandbox.
inline std::set<pid_t> procesos_web() {
  std::set<pid_t> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const pid_t pid = std::atoi(e.path().filename().c_str());
    if (pid <= 0 || !prueba::leer_todo(e.path() / "comm").starts_with("WebKitWebProces")) continue;
    for (pid_t p = padre_de(pid); p > 1; p = padre_de(p)) {
      if (p != getpid()) continue;
      r.insert(pid);
      break;
    }
  }
  return r;
}

// A private home in /tmp for the process (HOME and the XDG folders point into it), removed with its content at
// the end. Made before GTK starts, so that nothing GTK starts (buses, caches) lands in the real home.
class CasaDePrueba {
 public:
  CasaDePrueba() {
    char plantilla[] = "/tmp/kestrova-productos-XXXXXX";
    if (!mkdtemp(plantilla)) throw std::runtime_error("no private home");
    ruta_ = plantilla;
    for (const char* d : {".config", ".local/share", ".local/state", ".cache", "run"})
      fs::create_directories(ruta_ / d);
    fs::permissions(ruta_ / "run", fs::perms::owner_all);
    setenv("HOME", ruta_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (ruta_ / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (ruta_ / ".local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (ruta_ / ".local/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (ruta_ / ".cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (ruta_ / "run").c_str(), 1);
  }
  // WebKit's helper processes outlive the application object and write into the home on their way out:
  // they are stopped first, or they would make its folders again once removed.
  ~CasaDePrueba() {
    detener_descendientes();
    prueba_casa::borrar(ruta_);
  }
  CasaDePrueba(const CasaDePrueba&) = delete;
  CasaDePrueba& operator=(const CasaDePrueba&) = delete;
  const fs::path& ruta() const { return ruta_; }

 private:
  static void detener_descendientes() {
    std::vector<pid_t> descendientes;
    for (const auto& [d, _] : procesos_descendientes()) descendientes.push_back(d);
    for (pid_t d : descendientes) kill(d, SIGKILL);
    for (pid_t d : descendientes) waitpid(d, nullptr, 0);  // only our own children are reaped here
    // Grandchildren are reaped by init: wait until each is gone or a zombie.
    auto vivo = [](pid_t d) {
      return kill(d, 0) == 0 && leer_todo("/proc/" + std::to_string(d) + "/stat").find(") Z ") == std::string::npos;
    };
    for (int i = 0; i < 100 && std::any_of(descendientes.begin(), descendientes.end(), vivo); ++i)
      std::this_thread::sleep_for(20ms);
  }

  fs::path ruta_;
};

class ProductosEnVentana {
 public:
  // `panel`: the test panel program; `guion`: its script (merged over its defaults); `casa`: the private home
  // (a new one when none is given); `pagina_propia`: the main window shows the compiled-in front-end instead
  // of a page of one line.
  ProductosEnVentana(const std::string& panel, const Json& guion, std::shared_ptr<CasaDePrueba> casa = nullptr,
                     bool pagina_propia = false)
      : casa_propia_(casa ? std::move(casa) : std::make_shared<CasaDePrueba>()),
        casa_(casa_propia_->ruta()),
        pagina_propia_(pagina_propia) {
    try {
      preparar(panel, guion);
    } catch (...) {
      app_.reset();
      parar_panel();
      throw;
    }
  }

  ~ProductosEnVentana() {
    app_.reset();
    parar_panel();
  }

  shell::gtk::Aplicacion& app() { return *app_; }
  const std::string& url() const { return url_; }
  const fs::path& casa() const { return casa_; }
  bool esperar(const std::function<bool()>& f, std::chrono::milliseconds limite = 20s) {
    return app_->esperar(f, limite);
  }

  // Calls a command as the main page does; the answer {"ok": bool, "valor": …}, null on time-out.
  Json llamar(const std::string& nombre, Json args, std::chrono::milliseconds limite = 20s) {
    auto r = std::make_shared<std::optional<Json>>();
    app_->atender(shell::Llamada{.nombre = nombre,
                                 .args = std::move(args),
                                 .repetidas = {},
                                 .ventana = "main",
                                 .vista = "main",
                                 .pagina = "app://localhost/index.html",
                                 .respondedor = shell::Respondedor([this, r](bool ok, Json v) {
                                   app_->en_principal([r, ok, v] { *r = Json{{"ok", ok}, {"valor", v}}; });
                                 })});
    if (!esperar([&] { return r->has_value(); }, limite)) return nullptr;
    return **r;
  }
  Json abrir(const std::string& clave, bool oscuro = false) {
    return llamar("abrir_producto", argumentos_de_abrir(clave, oscuro));
  }
  // The arguments of `abrir_producto` as the product screen sends them, with the next ordering number.
  Json argumentos_de_abrir(const std::string& clave, bool oscuro = false) {
    return {{"clave", clave},
            {"zona", {{"x", 0}, {"y", 48}, {"ancho", 900}, {"alto", 600}}},
            {"oscuro", oscuro},
            {"agente", "Mozilla/5.0"},
            {"secuencia", ++secuencia_}};
  }
  std::vector<std::string> listos() {
    std::lock_guard l(m_);
    return listos_;
  }
  // What the system browser was asked to open, one argument a line.
  std::vector<std::string> navegador() {
    std::vector<std::string> r;
    std::istringstream s(leer_todo(casa_ / "navegador.log"));
    for (std::string l; std::getline(s, l);) r.push_back(l);
    return r;
  }
  // How many requests for `ruta` the panel has served.
  std::size_t peticiones(const std::string& ruta) {
    std::size_t n = 0;
    std::istringstream s(leer_todo(casa_ / "panel.log"));
    for (std::string l; std::getline(s, l);) {
      Json j = Json::parse(l, nullptr, false);
      n += j.is_object() && j.contains("peticion") && j["peticion"].value("ruta", "") == ruta;
    }
    return n;
  }
  // Evaluates an expression in a web view and answers its JSON value (null when it failed).
  Json evaluar(const std::string& etiqueta, const std::string& js) {
    // An answer may come after the wait gave up: the callback holds what it writes.
    struct Respuesta {
      bool hecha = false;
      Json v;
    };
    auto r = std::make_shared<Respuesta>();
    app_->evaluar_con_resultado(etiqueta, js, [r](bool ok, std::string t) {
      r->hecha = true;
      if (ok) r->v = Json::parse(t, nullptr, false);
    });
    esperar([&] { return r->hecha; }, 5s);
    return r->v.is_discarded() ? Json() : r->v;
  }

 private:
  void preparar(const std::string& panel, const Json& guion) {
    arrancar_panel(panel, guion);
    setenv("SSL_CERT_FILE", ca_.c_str(), 1);
    setenv("KESTROVA_CA_DE_PRUEBA", ca_.c_str(), 1);  // the web views accept the panel on the loopback
    setenv("KESTROVA_PANEL_URL", url_.c_str(), 1);
    const fs::path navegador = casa_ / "navegador";
    std::ofstream(navegador) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >>'" << (casa_ / "navegador.log").string() << "'\n";
    fs::permissions(navegador, fs::perms::owner_all);
    setenv("BROWSER", navegador.c_str(), 1);

    shell::Contexto ctx = kestrova::config::contexto();
    if (!pagina_propia_) ctx.recursos = recursos();
    app_ = std::make_unique<shell::gtk::Aplicacion>(kestrova::ensamblar(), std::move(ctx));
    // Signed in before the main page loads, so that the page's first question finds the session.
    iniciar_sesion();
    app_->escuchar("producto-listo", [this](const std::string& carga) {
      std::lock_guard l(m_);
      listos_.push_back(Json::parse(carga).get<std::string>());
    });
    if (auto r = app_->iniciar(); !r) throw std::runtime_error(r.error().texto);
  }

  static std::vector<shell::Recurso>& recursos() {
    static const std::string pagina = "<!doctype html><html><body>ventana principal</body></html>";
    static const std::string comprimida = [] {
      std::size_t n = BrotliEncoderMaxCompressedSize(pagina.size());
      std::string b(n, '\0');
      BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, pagina.size(),
                            reinterpret_cast<const uint8_t*>(pagina.data()), &n, reinterpret_cast<uint8_t*>(b.data()));
      b.resize(n);
      return b;
    }();
    static std::vector<shell::Recurso> r = {{"/index.html", "text/html; charset=utf-8", comprimida, pagina.size(), ""}};
    return r;
  }

  void arrancar_panel(const std::string& panel, const Json& guion) {
    const fs::path g = casa_ / "guion.json", registro = casa_ / "panel.log";
    std::ofstream(g) << guion.dump();
    const std::string cert = (casa_ / "certificados").string(), gs = g.string(), rs = registro.string();
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, rs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {panel.c_str(), "--puerto", "0",        "--certificados",
                          cert.c_str(),  "--guion",  gs.c_str(), nullptr};
    if (posix_spawn(&panel_, panel.c_str(), &acciones, nullptr, const_cast<char**>(argv), environ) != 0)
      throw std::runtime_error("the test panel did not start");
    posix_spawn_file_actions_destroy(&acciones);
    for (int i = 0; i < 200; ++i) {
      std::istringstream s(leer_todo(registro));
      std::string primera;
      std::getline(s, primera);
      Json j = Json::parse(primera, nullptr, false);
      if (j.is_object() && j.contains("url") && j.contains("ca")) {
        url_ = j["url"];
        ca_ = j["ca"];
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
    throw std::runtime_error("the test panel did not say where it listens");
  }

  // Signs in at the panel as the browser and the token exchange would, and activates that session.
  void iniciar_sesion() {
    const std::string verificador = kestrova::sesion::aleatorio(32);
    const std::string vuelta = "http://127.0.0.1:9/callback";
    const std::string autorizar =
        url_ + "/oidc/authorize?response_type=code&client_id=kestrova-app&redirect_uri=" +
        base::url::codificar_componente(vuelta) +
        "&code_challenge_method=S256&state=s&nonce=n&code_challenge=" + kestrova::sesion::desafio(verificador);
    const std::string curl = "curl -s --max-time 10 --cacert '" + ca_ + "' ";
    auto destino = base::url::analizar(salida_de(curl + "-o /dev/null -w '%{redirect_url}' '" + autorizar + "'"));
    std::string codigo;
    if (destino && destino->consulta)
      for (const auto& [k, v] : base::url::pares(*destino->consulta))
        if (k == "code") codigo = v;
    const std::string formulario = base::url::codificar_formulario({{"grant_type", "authorization_code"},
                                                                    {"code", codigo},
                                                                    {"redirect_uri", vuelta},
                                                                    {"code_verifier", verificador},
                                                                    {"client_id", "kestrova-app"}});
    Json t = Json::parse(salida_de(curl + "-d '" + formulario + "' '" + url_ + "/api/oidc/token'"), nullptr, false);
    if (!t.is_object() || !t.contains("access_token")) throw std::runtime_error("no access token from the panel");
    auto& s = app_->estado<kestrova::Sesion>();
    s.activa = kestrova::Activa{.persona = {.email = "ana@example.com", .nombre = std::nullopt},
                                .access_token = t["access_token"],
                                .caduca = app_->ahora() + std::chrono::hours(1)};
    auto& p = app_->estado<kestrova::Productos>();
    Json productos = Json::parse(salida_de(curl + "-H 'Authorization: Bearer " + t["access_token"].get<std::string>() +
                                           "' '" + url_ + "/api/oidc/productos'"),
                                 nullptr, false);
    for (const auto& prod : productos["productos"])
      p.lista.push_back(
          {.clave = prod["clave"], .nombre = prod["nombre"], .url = prod["url"], .icono = {}, .servicio = {}});
    p.fijar_internos({base::url::analizar(url_)->host});
  }

  void parar_panel() {
    if (panel_ > 0) {
      kill(panel_, SIGTERM);
      waitpid(panel_, nullptr, 0);
      panel_ = -1;
    }
  }

  std::shared_ptr<CasaDePrueba> casa_propia_;  // first: removed last, also when the constructor fails
  fs::path casa_;
  bool pagina_propia_ = false;
  pid_t panel_ = -1;
  std::string url_, ca_;
  std::unique_ptr<shell::gtk::Aplicacion> app_;
  std::mutex m_;
  std::vector<std::string> listos_;
  uint64_t secuencia_ = 0;
};

}  // namespace prueba
