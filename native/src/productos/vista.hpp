// Product web views: the commands that open, place, hide, zoom, focus, reload, step back in and close
// them; the handlers every product view carries (navigation, new window, page load, downloads); the reveal
// of a view once its first page has loaded; the views' user agent.
#pragma once

#include "base/url.hpp"
#include "nucleo/comandos.hpp"
#include "productos/productos.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrova::vista {

// Closes the product's web view when it exists; a refusal is ignored and the record is left as it is.
void cerrar(shell::App& app, const std::string& clave);
// Closes every product web view (refusals ignored), then forgets the open, recent and loaded keys. Views
// still being created when it runs are closed when their creation ends.
void cerrar_todas(shell::App& app, Productos& productos);
// Closes every product view and forgets their record, then clears the main web view's browsing data and
// waits until the clear has ended (a failure to clear is ignored).
asio::awaitable<void> limpiar_navegacion(shell::App& app);

// The front-end's user agent without control characters (at most 400 characters, trailing blanks
// dropped), a space, and "KestrovaApp/" with the version's letters, digits, "." and "-" (at most 24).
std::string agente_con_marca(std::string_view base, std::string_view version);

// Marks the key loaded; when it is the open, unsuppressed product, lays the view on the product area,
// shows it and emits "producto-listo".
void revelar(shell::App& app, const std::string& clave);

// Decides one navigation (no `nueva_ventana`) or new-window request (`nueva_ventana`: the requesting
// view's key) of the product view of `clave`: true only when the view may load the URL itself. Whatever
// must happen instead (account deleted, re-entry, deep link, system browser) is started before answering.
bool enlace(shell::App& app, const base::url::Url& url, const std::optional<std::string>& nueva_ventana,
            const std::string& clave);

// A window's own web view started a new document: when it is "main", whose page numbers the show and
// hide requests from 1 again, the highest accepted number is forgotten.
void documento_nuevo(shell::App& app, const std::string& etiqueta);

// A product view whose web process ended is left unloaded (shell/fin_de_proceso.hpp): it is hidden, so
// that the product's screen under it shows its failure, and no longer counts as loaded, so that coming back
// to it waits for "producto-listo" as its retry loads it again.
void sin_cargar(shell::App& app, const std::string& etiqueta);

// The rows of the eight product view commands.
std::vector<Fila> filas();

}  // namespace kestrova::vista
