// Product web views.
#pragma once

#include "productos.hpp"

#include <string>

namespace kestrova::vista {

// Closes the product's web view when it exists; a refusal is ignored and the record is left as it is.
void cerrar(shell::App& app, const std::string& clave);
// Closes every product web view (refusals ignored), then forgets the open, recent and loaded keys.
void cerrar_todas(shell::App& app, Productos& productos);
// Closes every product view and forgets their record, then clears the main web view's browsing data
// (a failure to clear is ignored).
void limpiar_navegacion(shell::App& app);

}  // namespace kestrova::vista
