// The product area's decoder on arbitrary JSON, and the area laid out as whole pixels.
#include "objetivo.hpp"
#include "productos/productos.hpp"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  const kestrova::Json v = kestrova::Json::parse(fuzz::texto(datos, tamano), nullptr, false);
  if (v.is_discarded()) return 0;
  auto z = kestrova::Decodificar<kestrova::Zona>::desde(v);
  if (!z) {
    EXIGIR(!z.error().empty());
    return 0;
  }
  const shell::Rect r = kestrova::productos::rectangulo(*z);
  EXIGIR(r.ancho >= 1 && r.alto >= 1);
  return 0;
}
