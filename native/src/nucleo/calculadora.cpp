// The calculator window, and the translucent backdrop of the application's windows.
#include "nucleo/calculadora.hpp"

#include "config/configuracion.hpp"

namespace kestrova::calculadora {

// The window is 380×540 and cannot shrink below 340×480. Navigation is allowed only to the
// application's own origin, and new-window requests do nothing.
shell::EspecVentana espec(shell::App& app, std::string titulo) {
  shell::EspecVentana e;
  e.etiqueta = kEtiqueta;
  e.pagina = kPagina;
  e.titulo = std::move(titulo);
  e.ancho = 380;
  e.alto = 540;
  e.ancho_minimo = 340;
  e.alto_minimo = 480;
  e.centrada = true;
  e.propia = true;
  e.manejadores.navegacion = [](const std::string& url) { return config::origen_propio_de_la_app(url); };
  e.manejadores.nueva_ventana = [](const std::string&) {};
  // Closing the window only hides it, so `mostrar` can bring the same window back; the main
  // window's close hook destroys it.
  e.oyente = [&app](shell::EventoVentana& ev) {
    if (ev.tipo != shell::TipoEventoVentana::PeticionDeCierre) return;
    ev.impedir_cierre = true;
    (void)app.ventana_ocultar(kEtiqueta);
  };
  return e;
}

asio::awaitable<Resultado<Json>> mostrar(shell::App& app, std::string titulo) {
  // For an existing window, it is unminimised, shown and focused in that order, stopping at the
  // first failure; the title is not used in this case.
  if (app.existe_vista(kEtiqueta) && app.existe_ventana(kEtiqueta)) {
    for (auto paso : {&shell::App::ventana_desminimizar, &shell::App::ventana_mostrar, &shell::App::ventana_enfocar})
      if (auto r = (app.*paso)(kEtiqueta); !r) co_return fallo(AppError::de_shell(r.error()));
    co_return Json(nullptr);
  }
  if (auto r = app.crear_ventana(espec(app, std::move(titulo))); !r) co_return fallo(AppError::de_shell(r.error()));
  co_return Json(nullptr);
}

std::vector<Fila> filas() {
  std::vector<Fila> f;
  f.push_back(asincrono(
      "mostrar_calculadora",
      [](Llamador quien, std::string titulo) -> asio::awaitable<Resultado<Json>> {
        auto tarea = mostrar(quien.app, std::move(titulo));
        co_return co_await std::move(tarea);
      },
      Arg<std::string>{"titulo"}));
  // Always answers "vibrancy".
  f.push_back(sincrono("window_backdrop_kind", [](Llamador&) -> Resultado<Json> { return Json("vibrancy"); }));
  f.push_back(sincrono(
      "window_set_backdrop",
      [](Llamador& quien, bool activar, bool oscuro) -> std::expected<Json, std::string> {
        // Disabling passes no dark flag, so `dark` only matters when `enabled` is true.
        auto r = quien.app.ventana_fondo(quien.ventana, activar ? std::optional<bool>(oscuro) : std::nullopt);
        if (!r) return std::unexpected(r.error().texto);
        return Json(nullptr);
      },
      Arg<bool>{"enabled"}, Arg<bool>{"dark"}));
  return f;
}

}  // namespace kestrova::calculadora
