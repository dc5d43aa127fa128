// The settings file's reader on arbitrary bytes.
#include "nucleo/ajustes.hpp"
#include "objetivo.hpp"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  namespace ajustes = kestrova::ajustes;
  auto r = ajustes::desde_texto(fuzz::texto(datos, tamano));
  if (!r) {
    EXIGIR(!r.error().empty());
    return 0;
  }
  // What was read, once normalised, is written and read back as the same record.
  const kestrova::Ajustes a = kestrova::Ajustes::sanear(*r);
  EXIGIR(std::isfinite(a.zoom_ui) && (!a.zoom_productos || std::isfinite(*a.zoom_productos)));
  const std::string escrito = ajustes::a_texto(a);
  auto otra = ajustes::desde_texto(escrito);
  EXIGIR(otra.has_value());
  EXIGIR(kestrova::Ajustes::sanear(*otra) == a);
  return 0;
}
