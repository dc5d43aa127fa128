// The shell's own operations ("plugin:…"): one table, their arguments checked here once; the backends
// only do what a row asks of them through their typed hooks.
#include "actualizador.hpp"
#include "base/ascii.hpp"
#include "mensaje.hpp"
#include "shell.hpp"

#include <array>
#include <cmath>

namespace shell {

namespace {

// TextoONulo is the only type that also accepts a missing key.
enum class Tipo { Texto, Numero, TextoONulo };
struct Parametro {
  const char* clave;
  Tipo tipo;
};

// Numero accepts integers and floats alike. For TextoONulo, {} and {"tema": null} pass, while
// {"tema": 3} fails.
bool cumple(const Json& args, const Parametro& p) {
  auto i = args.find(p.clave);
  switch (p.tipo) {
    case Tipo::Texto: return i != args.end() && i->is_string();
    case Tipo::Numero: return i != args.end() && i->is_number();
    case Tipo::TextoONulo: return i == args.end() || i->is_string() || i->is_null();
  }
  return false;
}

// This yields an empty string for a missing or non-string value. Handlers rely on the row's
// parameters having been checked already.
std::string texto(const Json& args, const char* clave) {
  auto i = args.find(clave);
  return i != args.end() && i->is_string() ? i->get<std::string>() : std::string();
}

// Success answers null. A failure answers with the error's own text.
void responder(const Llamada& ll, const Res<>& r) {
  r ? ll.respondedor.ok(nullptr) : ll.respondedor.fallo(r.error().texto);
}

std::string argumento_invalido(std::string_view operacion, std::string_view clave) {
  return argumentos_invalidos(operacion, clave);
}

std::string no_disponible(std::string_view operacion) {
  return std::string(operacion) + " is not available in this shell";
}

}  // namespace

bool url_abrible(std::string_view url) {
  for (std::string_view prefijo : {"mailto:", "tel:", "http://", "https://"})
    if (base::ascii::empieza_sin_mayusculas(url, prefijo)) return true;
  return false;
}

struct detalle::Operaciones {
  struct Fila {
    std::string_view nombre;
    std::vector<Parametro> parametros;
    void (*atender)(App& app, Llamada& ll);
  };

  // The handler receives the name after "plugin:so|", so "plugin:so|idioma" passes "idioma". A
  // nullopt answers "not available".
  static void info_so(App& app, Llamada& ll) {
    auto v = app.hacer_info_so(ll.nombre.substr(std::string_view("plugin:so|").size()));
    v ? ll.respondedor.ok(*v) : ll.respondedor.fallo(no_disponible(ll.nombre));
  }
  // A false from suscribir is reported as an invalid "evento" argument.
  static void suscripcion(App& app, Llamada& ll, bool alta) {
    if (!app.suscribir(ll.vista, texto(ll.args, "evento"), alta))
      return ll.respondedor.fallo(argumento_invalido(ll.nombre, "evento"));
    ll.respondedor.ok(nullptr);
  }
  static void actualizar(App& app, Llamada& ll) {
    if (!actualizador::atender(app, ll)) ll.respondedor.fallo(no_disponible(ll.nombre));
  }

  // The function-local static is built once, on the first call, and is shared by all later calls.
  static const std::vector<Fila>& tabla() {
    static const std::vector<Fila> filas = {
        {"plugin:app|version", {}, [](App& app, Llamada& ll) { ll.respondedor.ok(app.paquete().version); }},
        {"plugin:app|nombre", {}, [](App& app, Llamada& ll) { ll.respondedor.ok(app.paquete().nombre); }},
        {"plugin:app|identificador", {}, [](App& app, Llamada& ll) { ll.respondedor.ok(app.paquete().identificador); }},
        {"plugin:eventos|escuchar",
         {{"evento", Tipo::Texto}},
         [](App& app, Llamada& ll) { suscripcion(app, ll, true); }},
        {"plugin:eventos|dejar", {{"evento", Tipo::Texto}}, [](App& app, Llamada& ll) { suscripcion(app, ll, false); }},
        {"plugin:ventana|tema",
         {{"tema", Tipo::TextoONulo}},
         [](App& app, Llamada& ll) {
           // A missing or null "tema" gives "", which leaves tema as nullopt. "light" and "dark"
           // map to a theme. Any other string fails.
           const std::string t = texto(ll.args, "tema");
           std::optional<Tema> tema;
           if (t == "light")
             tema = Tema::Claro;
           else if (t == "dark")
             tema = Tema::Oscuro;
           else if (ll.args.contains("tema") && !ll.args["tema"].is_null())
             return ll.respondedor.fallo(argumento_invalido(ll.nombre, "tema"));
           app.hacer_tema(tema);
           ll.respondedor.ok(nullptr);
         }},
        {"plugin:ventana|ocultar",
         {},
         [](App& app, Llamada& ll) { responder(ll, app.hacer_ventana(OpVentana::Ocultar, ll.ventana)); }},
        {"plugin:vista|zoom",
         {{"factor", Tipo::Numero}},
         [](App& app, Llamada& ll) { responder(ll, app.zoom_comprobado(ll.vista, ll.args["factor"].get<double>())); }},
        {"plugin:abridor|abrir_url",
         {{"url", Tipo::Texto}},
         [](App& app, Llamada& ll) {
           // The URL is checked before the backend is asked to open it. The refusal message
           // repeats the URL.
           const std::string u = texto(ll.args, "url");
           if (!url_abrible(u)) return ll.respondedor.fallo("url not allowed: " + u);
           responder(ll, app.hacer_abrir_url(u));
         }},
        {"plugin:abridor|mostrar",
         {{"ruta", Tipo::Texto}},
         [](App& app, Llamada& ll) { responder(ll, app.hacer_mostrar_en_carpeta(texto(ll.args, "ruta"))); }},
        {"plugin:so|plataforma", {}, info_so},
        {"plugin:so|tipo", {}, info_so},
        {"plugin:so|familia", {}, info_so},
        {"plugin:so|arquitectura", {}, info_so},
        {"plugin:so|version", {}, info_so},
        {"plugin:so|extension_ejecutable", {}, info_so},
        {"plugin:so|idioma", {}, info_so},
        // Answered when the program is not replaced (a failure, or a shell that cannot replace itself).
        {"plugin:proceso|reiniciar",
         {},
         [](App& app, Llamada& ll) {
           // The lambda runs later, so it keeps its own copy of the responder instead of referring
           // to ll.
           app.publicar([&app, r = ll.respondedor] {
             auto hecho = app.hacer_reiniciar();
             hecho ? r.ok(nullptr) : r.fallo(hecho.error().texto);
           });
         }},
        // The update service answers these itself, from its blocking pool.
        {"plugin:actualizador|buscar", {}, actualizar},
        {"plugin:actualizador|descargar", {}, actualizar},
        {"plugin:actualizador|instalar", {}, actualizar},
    };
    return filas;
  }

  // Rows are searched in order and the first matching name wins. Parameters are checked in row
  // order, and only the first failing key is reported. A name with no row answers "not available".
  static void atender(App& app, Llamada& ll) {
    for (const auto& f : tabla()) {
      if (f.nombre != ll.nombre) continue;
      for (const auto& p : f.parametros)
        if (!cumple(ll.args, p)) return ll.respondedor.fallo(argumento_invalido(ll.nombre, p.clave));
      return f.atender(app, ll);
    }
    ll.respondedor.fallo(no_disponible(ll.nombre));
  }
};

// App's entry point for "plugin:" calls forwards straight to the table dispatcher.
void App::atender_operacion(Llamada& ll) { detalle::Operaciones::atender(*this, ll); }

}  // namespace shell
