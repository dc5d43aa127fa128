// The public catalogue's body on arbitrary bytes.
#include "productos/catalogo.hpp"
#include "nucleo/soporte.hpp"
#include "objetivo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  namespace catalogo = kestrova::catalogo;
  namespace soporte = kestrova::soporte;
  auto r = catalogo::validar(fuzz::texto(datos, tamano));
  if (!r) return 0;
  // A successful result is never empty and never longer than kElementosExaminados.
  EXIGIR(!r->empty() && r->size() <= catalogo::kElementosExaminados);
  // A text passes when it is valid UTF-8 and texto_limpio with that cap leaves it unchanged,
  // meaning validation has already cleaned it.
  auto limpio = [](const std::string& s, std::size_t maximo) {
    return soporte::utf8_valido(s) && catalogo::texto_limpio(s, maximo) == s;
  };
  for (const auto& p : *r) {
    EXIGIR(!p.clave.empty());
    EXIGIR(limpio(p.nombre, 60));
    EXIGIR(!p.resumen || limpio(*p.resumen, 400));
    (void)catalogo::json_de(p).dump();
  }
  return 0;
}
