// The public solutions list's body on arbitrary bytes.
#include "productos/soluciones.hpp"
#include "nucleo/soporte.hpp"
#include "objetivo.hpp"
#include "productos/catalogo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  namespace soluciones = kestrova::soluciones;
  auto r = soluciones::validar(fuzz::texto(datos, tamano));
  if (!r) return 0;
  // A successful result is non-empty and capped at kElementosExaminados entries.
  EXIGIR(!r->empty() && r->size() <= soluciones::kElementosExaminados);
  for (const auto& s : *r) {
    // Every kept entry has a non-empty, valid UTF-8 id and name, and json_de must serialise it.
    EXIGIR(!s.id.empty() && kestrova::soporte::utf8_valido(s.id));
    EXIGIR(kestrova::soporte::utf8_valido(s.nombre) && !s.nombre.empty());
    (void)soluciones::json_de(s).dump();
  }
  return 0;
}
