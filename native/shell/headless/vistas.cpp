// Web views: their records, operations, the current URL, the end of a web process and what tests read of them.
#include "interno.hpp"

#include <cstdio>
#include "base/claves.hpp"

namespace shell::headless {

namespace {

// The same four fields as the Rect, under the same names.
Json rect_json(const Rect& r) { return Json{{"x", r.x}, {"y", r.y}, {"ancho", r.ancho}, {"alto", r.alto}}; }

// Lowercase hex "#rrggbb", with the alpha pair appended only when it is not 255: red at alpha 128
// gives "#ff000080", opaque red gives "#ff0000", and no colour gives JSON null.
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

// ---- web views

Res<> Aplicacion::hacer_crear_vista(const std::string& ventana, EspecVista e) {
  // Logged before any check, so failed and duplicate creations still appear in the log.
  anotar(Json{{"op", "crear_vista"},
              {"etiqueta", e.etiqueta},
              {"ventana", ventana},
              {"url", e.url},
              {"agente", e.agente},
              {"zona", rect_json(e.zona)},
              {"fondo", color_json(e.fondo)}});
  if (auto f = fallo_simulado("crear_vista"); !f) return f;
  // The host window must exist and the view's label must be unused.
  if (ventanas_.count(ventana) == 0) return std::unexpected(no_hay_ventana(ventana));
  if (vistas_.count(e.etiqueta)) return std::unexpected(ya_hay_vista(e.etiqueta));
  // A child view starts visible at zoom 1, is never a window's own view, and its rules allow only
  // the URL it starts on.
  vistas_[e.etiqueta] = Vista{.ventana = ventana,
                              .url = e.url,
                              .agente = e.agente,
                              .zona = e.zona,
                              .fondo = e.fondo,
                              .visible = true,
                              .zoom = 1.0,
                              .manejadores = std::move(e.manejadores),
                              .propia = false,
                              .navegaciones = {.de_ventana = false, .permitida = e.url, .ajenas = {}}};
  return {};
}

bool Aplicacion::hacer_existe_vista(const std::string& e) { return vistas_.count(e) > 0; }

std::vector<std::string> Aplicacion::hacer_vistas() { return base::claves(vistas_); }

// Closing erases only this view's record; focusing and reloading are only logged and checked.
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
    case OpVista::Recargar: break;
  }
  return {};
}

// The result reaches fin before this returns, and a simulated failure is passed on unchanged.
void Aplicacion::hacer_vista_borrar_datos(const std::string& etiqueta, std::function<void(Res<>)> fin) {
  anotar(Json{{"op", "vista_borrar_datos"}, {"etiqueta", etiqueta}});
  if (auto f = fallo_simulado("vista_borrar_datos"); !f) return fin(f);
  fin(vistas_.count(etiqueta) ? Res<>{} : std::unexpected(no_hay_vista(etiqueta)));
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

// Both the shown URL and the URL the rules allow become the new one.
Res<> Aplicacion::hacer_vista_navegar(const std::string& etiqueta, const std::string& url) {
  anotar(Json{{"op", "vista_navegar"}, {"etiqueta", etiqueta}, {"url", url}});
  if (auto f = fallo_simulado("vista_navegar"); !f) return f;
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  i->second.url = url;
  i->second.navegaciones.permitida = url;
  return {};
}

// The script is only logged; nothing runs and no result comes back.
Res<> Aplicacion::hacer_vista_evaluar(const std::string& etiqueta, const std::string& js) {
  anotar(Json{{"op", "vista_evaluar"}, {"etiqueta", etiqueta}, {"js", js}});
  if (auto f = fallo_simulado("vista_evaluar"); !f) return f;
  if (vistas_.count(etiqueta) == 0) return std::unexpected(no_hay_vista(etiqueta));
  return {};
}

Res<std::string> Aplicacion::hacer_vista_url(const std::string& etiqueta) {
  anotar(Json{{"op", "vista_url"}, {"etiqueta", etiqueta}});
  // The simulated failure carries only its error into the string-valued result.
  if (auto f = fallo_simulado("vista_url"); !f) return std::unexpected(f.error());
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::unexpected(no_hay_vista(etiqueta));
  return i->second.url;
}

// Changes only the URL, with no log entry and no change to the rules' allowed URL; false for an
// unknown view.
bool Aplicacion::fijar_url(const std::string& etiqueta, const std::string& url) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return false;
  i->second.url = url;
  return true;
}

// The record is read through en_principal_esperando and returned as the JSON that tests inspect;
// an unknown view gives JSON null.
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

// The end of the process is reported even for an unknown view, then with an empty URL.
void Aplicacion::simular_fin_de_proceso(const std::string& etiqueta, const std::string& motivo) {
  auto i = vistas_.find(etiqueta);
  al_terminar_proceso_web(etiqueta, motivo, i == vistas_.end() ? std::string() : i->second.url);
}

}  // namespace shell::headless
