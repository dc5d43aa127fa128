// Argument errors and the events of the command rows.
#include "nucleo/comandos.hpp"

#include "shell/shell.hpp"

namespace kestrova {

// ---- argument errors

std::string descripcion_de_tipo(const Json& v) {
  // Builds the JSON reader's wording for a value of the wrong type. Signed and unsigned integers
  // share one wording, so -3 gives "integer `-3`".
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // The dump has no indentation and no ASCII escaping, and its `replace` handler puts U+FFFD in
    // place of invalid UTF-8 instead of throwing. The text keeps its quotes: "abc" gives `string
    // "abc"`.
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// The shell's text for a bad argument of this command and key, then ": " and the reason.
std::string error_de_argumento(std::string_view comando, std::string_view clave, std::string_view razon) {
  return shell::argumentos_invalidos(comando, clave) + ": " + std::string(razon);
}

// For command `x` and key `id`, the reason is "command x missing required key id".
std::string falta_argumento(std::string_view comando, std::string_view clave) {
  return error_de_argumento(comando, clave,
                            "command " + std::string(comando) + " missing required key " + std::string(clave));
}

// ---- events

namespace eventos {
// `producto_listo` and the others go to every window; only `descarga_terminada` is sent to the
// window "main" alone. The account and session events carry null.
void producto_listo(shell::App& app, const std::string& clave) { app.emitir("producto-listo", Json(clave)); }
void descarga_terminada(shell::App& app, const Json& aviso) { app.emitir_a("main", "descarga-terminada", aviso); }
void abrir_producto(shell::App& app, const Json& enlace) { app.emitir("abrir-producto", enlace); }
void cuenta_eliminada(shell::App& app) { app.emitir("cuenta-eliminada", nullptr); }
void sesion_caducada(shell::App& app) { app.emitir("sesion-caducada", nullptr); }
}  // namespace eventos

}  // namespace kestrova
