/*
 * Backs the GTK shell's operating-system services and holds the backend's entry point. ejecutar
 * first claims or joins a per-user Unix socket: a second launch sends its arguments and working
 * directory to the running instance and exits, while the first keeps listening and later hands
 * each trusted arrival to segunda_llegada. It then initialises GTK and runs Aplicacion. The other
 * functions open URLs, files and folders, re-execute the program, and read the locale and uname
 * facts.
 */
#include "servicios.hpp"

#include "base/ascii.hpp"
#include "shell/actualizador.hpp"
#include "shell/instancia.hpp"

#include "gtk.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/streambuf.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace shell::gtk::servicios {

namespace {

// Splits on NUL separators: "app\0-v\0" gives {app, -v}, since the final NUL ends the loop without
// an empty entry; an unreadable file gives an empty list.
std::vector<std::string> linea_de_ordenes() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string todo((std::istreambuf_iterator<char>(f)), {});
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i < todo.size()) {
    std::size_t fin = todo.find('\0', i);
    if (fin == std::string::npos) fin = todo.size();
    r.push_back(todo.substr(i, fin - i));
    i = fin + 1;
  }
  return r;
}

const std::vector<std::string>& completa() {
  static const std::vector<std::string> v = linea_de_ordenes();
  return v;
}

// False when the path plus its terminating NUL does not fit sun_path.
bool direccion(const std::string& ruta, sockaddr_un& a) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (ruta.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, ruta.c_str(), ruta.size() + 1);
  return true;
}

bool par_de_confianza(int fd) {
  ucred c{};
  socklen_t n = sizeof c;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) == 0 && c.uid == getuid();
}

// Sends the launch to the instance on `fd` and waits a little for its acknowledgement.
void entregar(int fd, const std::string& m) {
  std::size_t hecho = 0;
  while (hecho < m.size()) {
    // send may write only part; the loop sends the rest, and MSG_NOSIGNAL turns a closed peer into
    // an error instead of SIGPIPE.
    ssize_t n = send(fd, m.data() + hecho, m.size() - hecho, MSG_NOSIGNAL);
    if (n <= 0) return;
    hecho += static_cast<std::size_t>(n);
  }
  // Shutting down the write side gives the running instance its end of input; the
  // acknowledgement's content is not checked, and the wait ends after 5000 ms regardless.
  shutdown(fd, SHUT_WR);
  pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
  if (poll(&p, 1, 5000) > 0) {
    char b[16];
    (void)!read(fd, b, sizeof b);
  }
}

}  // namespace

const std::vector<std::string>& argumentos() {
  static const std::vector<std::string> v = [] {
    const auto& c = completa();
    return c.empty() ? std::vector<std::string>{} : std::vector<std::string>(c.begin() + 1, c.end());
  }();
  return v;
}

// ---- single instance

std::string ruta_de_instancia(const std::string& identificador) {
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  // The runtime directory is used only when absolute and when the full path fits a socket address;
  // otherwise the uid keeps users apart in /tmp: identifier app and uid 1000 give
  // /tmp/app-1000.sock.
  if (rt && rt[0] == '/') {
    std::string r = std::string(rt) + "/" + identificador + ".sock";
    if (r.size() < sizeof(sockaddr_un::sun_path)) return r;
  }
  return "/tmp/" + identificador + "-" + std::to_string(getuid()) + ".sock";
}

Toma tomar_instancia(const std::string& identificador, const std::vector<std::string>& args, const std::string& cwd) {
  const std::string ruta = ruta_de_instancia(identificador);
  sockaddr_un a;
  if (!direccion(ruta, a)) return {};
  // A stale socket just removed may be bound by a concurrent launch first; bind then fails with
  // EADDRINUSE and the next round connects to that instance.
  for (int intento = 0; intento < 3; ++intento) {
    struct stat st;
    const bool existe = lstat(ruta.c_str(), &st) == 0;
    // Someone else's file at our address: run without the service rather than talk to it.
    if (existe && (!S_ISSOCK(st.st_mode) || st.st_uid != getuid())) return {};
    if (existe) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return {};
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        if (par_de_confianza(fd)) {
          auto m = mensaje_de_instancia(args, cwd);
          if (m) entregar(fd, *m);
          close(fd);
          if (!m) return Toma{.entregado = false, .escucha = -1, .ruta = {}, .error = m.error()};
          return Toma{.entregado = true, .escucha = -1, .ruta = {}};
        }
        close(fd);
        return {};
      }
      const int e = errno;
      close(fd);
      // ECONNREFUSED means nobody listens; any other connect failure runs without the service.
      if (e != ECONNREFUSED) return {};
      unlink(ruta.c_str());  // stale: no instance behind it
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    // The socket file is created owner-only; the previous mask is restored right after, whatever
    // bind did.
    const mode_t antes = umask(077);
    const int b = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    umask(antes);
    if (b == 0 && listen(fd, 16) == 0) return Toma{.entregado = false, .escucha = fd, .ruta = ruta};
    const int e = errno;
    close(fd);
    if (e != EADDRINUSE) return {};
  }
  return {};
}

void soltar_instancia(const std::string& ruta) { unlink(ruta.c_str()); }

namespace {

using asio::experimental::awaitable_operators::operator||;
using Conexion = asio::local::stream_protocol::socket;

asio::awaitable<std::string> leer_todo(Conexion& s) {
  std::string datos;
  auto buffer = asio::dynamic_buffer(datos, kMaximoMensajeDeInstancia);
  auto [ec, n] = co_await asio::async_read(s, buffer, asio::experimental::as_tuple(asio::use_awaitable));
  (void)n;
  // Reading ends at the sender's end of input; any other error gives empty text, which the message
  // parser then refuses.
  if (ec && ec != asio::error::eof) datos.clear();
  co_return datos;
}

asio::awaitable<void> atender_instancia(Aplicacion& app, Conexion s) {
  if (!par_de_confianza(s.native_handle())) co_return;
  // The read races a five-second sleep; a timeout (index 1) drops the connection without a reply.
  auto r = co_await (leer_todo(s) || app.dormir(std::chrono::seconds(5)));
  if (r.index() != 0) co_return;
  auto llegada = leer_mensaje_de_instancia(std::get<0>(r));
  if (!llegada) co_return;
  auto [ec, n] = co_await asio::async_write(s, asio::buffer(std::string_view("ok\n")),
                                            asio::experimental::as_tuple(asio::use_awaitable));
  (void)ec;
  (void)n;
  // Closed before the arrival is handled, so the launching process stops waiting as soon as it is
  // acknowledged.
  s.close();
  app.segunda_llegada(std::move(llegada->args), std::move(llegada->cwd));
}

}  // namespace

asio::awaitable<void> servir_instancias(Aplicacion& app, int escucha) {
  auto ex = co_await asio::this_coro::executor;
  asio::local::stream_protocol::acceptor aceptor(ex, asio::local::stream_protocol(), escucha);
  for (;;) {
    auto [ec, s] = co_await aceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) {
      // Closing the listening descriptor ends the loop; other accept errors are skipped.
      if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return;
      continue;
    }
    // Each connection runs in its own coroutine, so a slow client does not hold up the next
    // accept.
    app.lanzar(atender_instancia(app, std::move(s)));
  }
}

// ---- links and the opener

bool es_enlace(std::string_view arg, std::string_view esquema) {
  // Scheme app matches "APP:open" and "app:", not "app" or "apps:x"; an empty scheme matches
  // nothing.
  if (esquema.empty() || arg.size() <= esquema.size()) return false;
  return base::ascii::empieza_sin_mayusculas(arg, esquema) && arg[esquema.size()] == ':';
}

namespace {

Res<> lanzar_programa(const std::string& programa, const std::string& argumento) {
  const char* argv[] = {programa.c_str(), argumento.c_str(), nullptr};
  GError* e = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself.
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &e)) {
    std::string t = e ? e->message : "cannot start " + programa;
    if (e) g_error_free(e);
    return std::unexpected(Error{t});
  }
  return {};
}

Res<> abrir_con_el_sistema(const std::string& uri) {
  GError* e = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &e)) {
    std::string t = e ? e->message : "cannot open " + uri;
    if (e) g_error_free(e);
    return std::unexpected(Error{t});
  }
  return {};
}

std::string uri_de_archivo(const std::string& ruta) {
  char* u = g_filename_to_uri(ruta.c_str(), nullptr, nullptr);
  std::string r = u ? u : "";
  g_free(u);
  return r;
}

}  // namespace

Res<> abrir_url(const std::string& url) {
  const char* navegador = std::getenv("BROWSER");
  // A non-empty $BROWSER, searched in PATH and given the URL as its one argument, takes precedence
  // over the desktop's default handler.
  if (navegador && *navegador) return lanzar_programa(navegador, url);
  return abrir_con_el_sistema(url);
}

// GIO's default handler for the file, started without waiting for it.
Res<> abrir_ruta(const std::string& ruta) {
  if (ruta.empty() || ruta[0] != '/') return std::unexpected(Error{"not an absolute path: " + ruta});
  return abrir_con_el_sistema(uri_de_archivo(ruta));
}

Res<> mostrar_en_carpeta(const std::string& ruta) {
  if (ruta.empty() || ruta[0] != '/') return std::unexpected(Error{"not an absolute path: " + ruta});
  auto canonica = ruta_canonica(ruta);
  if (!canonica) return std::unexpected(canonica.error());
  char* dir = g_path_get_dirname(canonica->c_str());
  // Heap-allocated and owned by the asynchronous callbacks; whichever callback finishes the work
  // deletes it.
  auto* datos = new std::pair<std::string, std::string>(uri_de_archivo(*canonica), uri_de_archivo(dir));
  g_free(dir);
  // The file manager's ShowItems over D-Bus; failing that, the folder with its default application.
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* res, gpointer p) {
        auto* datos = static_cast<std::pair<std::string, std::string>*>(p);
        GDBusConnection* bus = g_bus_get_finish(res, nullptr);
        if (!bus) {
          (void)abrir_con_el_sistema(datos->second);
          delete datos;
          return;
        }
        const char* uris[] = {datos->first.c_str(), nullptr};
        // Asks for the file with an empty startup id and a 5000 ms timeout; an error reply, a
        // timeout or no session bus opens the parent folder instead.
        g_dbus_connection_call(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* o, GAsyncResult* res, gpointer p) {
              auto* datos = static_cast<std::pair<std::string, std::string>*>(p);
              GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(o), res, nullptr);
              if (v)
                g_variant_unref(v);
              else
                (void)abrir_con_el_sistema(datos->second);
              delete datos;
            },
            datos);
        g_object_unref(bus);
      },
      datos);
  // Success only means the request was started; later failures fall back silently.
  return {};
}

std::string reiniciar() {
  auto r = actualizador::reejecutar(actualizador::programa_en_curso(), completa());
  return r ? std::string() : r.error().texto;
}

std::vector<std::string> idiomas_preferidos(const char* (*entorno)(const char*)) {
  auto valor = [&](const char* n) {
    const char* v = entorno(n);
    return std::string(v ? v : "");
  };
  auto etiqueta = [](std::string l) {
    l = l.substr(0, l.find_first_of(".@"));
    for (auto& c : l)
      if (c == '_') c = '-';
    return l == "C" || l == "POSIX" ? std::string() : l;
  };
  // The first non-empty of LC_ALL, LC_MESSAGES and LANG; C, POSIX or none set gives no languages
  // at all, whatever LANGUAGE holds.
  std::string local;
  for (const char* n : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (local = valor(n); !local.empty()) break;
  const std::string propia = etiqueta(local);
  if (propia.empty()) return {};
  std::vector<std::string> r;
  auto sumar = [&](const std::string& l) {
    if (!l.empty() && std::find(r.begin(), r.end(), l) == r.end()) r.push_back(l);
  };
  const std::string lista = valor("LANGUAGE");
  // Each LANGUAGE entry is normalised, empty and repeated ones dropped, and the locale's tag goes
  // last unless listed: LANG=pt_BR.UTF-8 with LANGUAGE=en:pt_BR gives {en, pt-BR}.
  for (std::size_t i = 0; i <= lista.size();) {
    std::size_t fin = std::min(lista.find(':', i), lista.size());
    sumar(etiqueta(lista.substr(i, fin - i)));
    i = fin + 1;
  }
  sumar(propia);
  return r;
}

std::optional<Json> info_so(std::string_view op) {
  utsname u{};
  uname(&u);
  if (op == "plataforma" || op == "tipo") return Json("linux");
  if (op == "familia") return Json("unix");
  if (op == "arquitectura") return Json(u.machine);
  if (op == "version") return Json(u.release);
  if (op == "extension_ejecutable") return Json("");
  if (op == "idioma") {
    // Only the first non-empty variable counts: en_US.UTF-8 gives en-US, while C, POSIX or none
    // set gives null.
    const char* nombres[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* n : nombres) {
      const char* v = std::getenv(n);
      if (!v || !*v) continue;
      std::string l = v;
      l = l.substr(0, l.find_first_of(".@"));
      if (l == "C" || l == "POSIX") return Json(nullptr);
      for (auto& c : l)
        if (c == '_') c = '-';
      return Json(l);
    }
    return Json(nullptr);
  }
  return std::nullopt;
}

}  // namespace shell::gtk::servicios

// ---- the entry of the backend

namespace shell {

Res<int> ejecutar(Constructor constructor, Contexto contexto) {
  namespace s = gtk::servicios;
  const auto& args = s::argumentos();
  s::Toma toma;
  const auto& servicios = constructor.servicios();
  // A delivered launch ends this process with status 0 and an unencodable launch is an error; any
  // other outcome runs as an ordinary instance, with or without the listening socket.
  if (std::find(servicios.begin(), servicios.end(), Servicio::InstanciaUnica) != servicios.end()) {
    char* cwd = g_get_current_dir();
    toma = s::tomar_instancia(contexto.paquete.identificador, args, cwd);
    g_free(cwd);
    if (toma.error) return std::unexpected(*toma.error);
    if (toma.entregado) return 0;
  }
  if (!gtk_init_check()) {
    // Without a display the claimed socket is closed and its file removed, so a later launch can
    // bind it.
    if (toma.escucha >= 0) {
      close(toma.escucha);
      s::soltar_instancia(toma.ruta);
    }
    return std::unexpected(Error{"cannot open the display"});
  }
  g_set_prgname(contexto.paquete.identificador.c_str());
  g_set_application_name(contexto.paquete.nombre.c_str());
  gtk_window_set_default_icon_name("kestrova");
  gtk::Aplicacion app(std::move(constructor), std::move(contexto), toma.escucha, toma.ruta);
  if (auto r = app.iniciar(args); !r) return std::unexpected(r.error());
  return app.bucle();
}

}  // namespace shell
