// Windows: records with their listeners; a close request and a key press as a real window delivers them.
#include "base/claves.hpp"
#include "interno.hpp"

namespace shell::headless {

// ---- windows

Res<> Aplicacion::hacer_crear_ventana(const EspecVentana& e) {
  // The request is logged before any check, so simulated failures and duplicate labels still show
  // up in the log.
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
  // A window and its own view share one label, so the label must be free among both windows and
  // views.
  if (ventanas_.count(e.etiqueta) || vistas_.count(e.etiqueta)) return std::unexpected(ya_hay_ventana(e.etiqueta));
  ventanas_[e.etiqueta] = Ventana{.espec = e, .visible = e.visible, .minimizada = false, .oyentes = {}};
  // The spec's listener is registered first, ahead of any added later through
  // hacer_al_evento_de_ventana.
  if (e.oyente) ventanas_[e.etiqueta].oyentes.push_back(e.oyente);
  // The window's own view covers the whole window from the origin, opens the window's page, gets a
  // fully transparent background when the window is transparent, and its rules allow that page's
  // URL.
  vistas_[e.etiqueta] =
      Vista{.ventana = e.etiqueta,
            .url = url_de_pagina(contexto(), e.pagina),
            .agente = {},
            .zona = {0, 0, static_cast<int64_t>(e.ancho), static_cast<int64_t>(e.alto)},
            .fondo = e.transparente ? std::optional<Color>(Color{0, 0, 0, 0}) : std::nullopt,
            .visible = true,
            .zoom = 1.0,
            .manejadores = e.manejadores,
            .propia = e.propia,
            .navegaciones = {.de_ventana = true, .permitida = url_de_pagina(contexto(), e.pagina), .ajenas = {}}};
  return {};
}

bool Aplicacion::hacer_existe_ventana(const std::string& e) { return ventanas_.count(e) > 0; }

std::vector<std::string> Aplicacion::hacer_ventanas() { return base::claves(ventanas_); }

// Erases every view hosted by the window, its own view included; erase hands back the next
// iterator, so the loop never touches an erased entry.
void Aplicacion::cerrar_vistas_de(const std::string& ventana) {
  for (auto i = vistas_.begin(); i != vistas_.end();) {
    if (i->second.ventana == ventana)
      i = vistas_.erase(i);
    else
      ++i;
  }
}

// Every operation is logged and checked for a simulated failure before the lookup; focusing
// changes nothing in the record.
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
    case OpVentana::Destruir: {
      // The listeners are moved out before the record is erased, so they can still be told, and by
      // then the window and all its views are already gone.
      auto oyentes = std::move(i->second.oyentes);
      ventanas_.erase(i);
      cerrar_vistas_de(etiqueta);
      EventoVentana ev{.tipo = TipoEventoVentana::Destruida};
      for (auto& o : oyentes) o(ev);
      al_destruirse_ventana();
      break;
    }
  }
  return {};
}

// Only logs the material chosen (one for dark, another for light, null for none) and checks that
// the window exists; nothing is stored.
Res<> Aplicacion::hacer_ventana_fondo(const std::string& etiqueta, std::optional<bool> oscuro) {
  anotar(Json{{"op", "ventana_fondo"},
              {"etiqueta", etiqueta},
              {"material", oscuro ? Json(*oscuro ? "hudWindow" : "underWindowBackground") : Json(nullptr)}});
  if (auto f = fallo_simulado("ventana_fondo"); !f) return f;
  if (!ventanas_.count(etiqueta)) return std::unexpected(no_hay_ventana(etiqueta));
  return {};
}

// Listeners for an unknown window are dropped without notice.
void Aplicacion::hacer_al_evento_de_ventana(const std::string& etiqueta, OyenteVentana oyente) {
  auto i = ventanas_.find(etiqueta);
  if (i != ventanas_.end()) i->second.oyentes.push_back(std::move(oyente));
}

bool Aplicacion::simular_cierre(const std::string& etiqueta) {
  auto i = ventanas_.find(etiqueta);
  if (i == ventanas_.end()) return false;
  EventoVentana ev{.tipo = TipoEventoVentana::PeticionDeCierre};
  // The listeners are iterated over a copy, because a listener may add listeners or destroy the
  // window during the loop.
  auto oyentes = i->second.oyentes;
  for (auto& o : oyentes) o(ev);
  // Any listener may veto by setting impedir_cierre on the shared event; the window then stays.
  if (ev.impedir_cierre) return false;
  // A listener that already destroyed the window counts as a completed close.
  if (ventanas_.count(etiqueta) == 0) return true;
  (void)hacer_ventana(OpVentana::Destruir, etiqueta);
  return true;
}

// Only child views take the key: a label that is also a window names a window's own view and is
// refused, as is an unknown label.
bool Aplicacion::simular_tecla(const std::string& etiqueta, const Tecla& t) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end() || ventanas_.count(etiqueta)) return false;
  return tecla_en_vista_hija(i->second.ventana, t);
}

}  // namespace shell::headless
