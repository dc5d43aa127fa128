// URL classification on arbitrary text.
#include "acceso/enlaces.hpp"
#include "acceso/navegacion.hpp"
#include "base/url.hpp"
#include "objetivo.hpp"

#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  namespace nav = kestrova::navegacion;
  // The host names mix case and include non-ASCII bytes. The third host's byte escapes are split
  // across two literals so the last escape ends before the letters that follow it.
  static const std::set<std::string> internos = {"crm.ejemplo.es", "Facturas.Ejemplo.ES",
                                                 "tienda.\xc3\xb1"
                                                 "and\xc3\xba.es"};
  const std::string_view t = fuzz::texto(datos, tamano);
  const nav::Clase c = nav::clasificar(t, internos);
  // The result must be one of the four enumerators that the switch below handles.
  EXIGIR(static_cast<unsigned>(c) <= 3u);
  EXIGIR(nav::clasificar(t, internos) == c);  // pure
  const auto u = base::url::analizar(t);
  // Any text the URL parser rejects must be classified as Prohibida.
  if (!u) {
    EXIGIR(c == nav::Clase::Prohibida);
    return 0;
  }
  switch (c) {
    case nav::Clase::Propia: EXIGIR(u->esquema == "https" && !u->host.empty()); break;
    case nav::Clase::DeLaApp: EXIGIR(u->esquema == "kestrova" && kestrova::enlaces::interpretar(t)); break;
    case nav::Clase::Externa: EXIGIR(u->esquema == "https" || u->esquema == "mailto" || u->esquema == "tel"); break;
    case nav::Clase::Prohibida: break;
  }
  if (u->esquema == "mailto" || u->esquema == "tel") EXIGIR(c == nav::Clase::Externa);
  // Internal hosts only add: what is the platform's own without them stays so.
  if (nav::clasificar(t, {}) == nav::Clase::Propia) EXIGIR(c == nav::Clase::Propia);
  (void)nav::origen_propio_de_la_app(t);
  (void)nav::es_cuenta_eliminada(t);
  return 0;
}
