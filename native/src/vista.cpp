/*
 * Closes product web views, one by key or all by label prefix, and clears the main view's data;
 * refusals to close or clear are discarded.
 */
#include "vista.hpp"

namespace kestrova::vista {

namespace {
// Labels of product views start with this prefix; cerrar_todas closes only those views.
constexpr std::string_view kPrefijo = "producto-";
}

void cerrar(shell::App& app, const std::string& clave) {
  const std::string etiqueta = productos::etiqueta(clave);
  if (app.existe_vista(etiqueta)) (void)app.vista_cerrar(etiqueta);
}

void cerrar_todas(shell::App& app, Productos& productos) {
  for (const auto& etiqueta : app.vistas())
    if (etiqueta.starts_with(kPrefijo)) (void)app.vista_cerrar(etiqueta);
  productos.olvidar_todo();
}

// Runs synchronously; the main view's data is cleared only when that view exists.
void limpiar_navegacion(shell::App& app) {
  cerrar_todas(app, app.estado<Productos>());
  if (app.existe_vista("main")) (void)app.vista_borrar_datos("main");
}

}  // namespace kestrova::vista
