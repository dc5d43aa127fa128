// A download's proposed file name on arbitrary bytes.
#include "nucleo/soporte.hpp"
#include "objetivo.hpp"
#include "productos/descargas.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  namespace soporte = kestrova::soporte;
  const std::string n = kestrova::descargas::sanear_nombre(fuzz::texto(datos, tamano));
  // Cleaning always yields a usable name, even for empty input.
  EXIGIR(!n.empty() && n != "." && n != "..");
  EXIGIR(soporte::utf8_valido(n));
  // The cleaned name holds at most 121 code points.
  EXIGIR(soporte::decodificar(n).size() <= 121);
  for (char32_t c : soporte::decodificar(n)) {
    EXIGIR(c >= 0x20 && !(c >= 0x7F && c <= 0x9F));
    EXIGIR(c != '/' && c != '\\' && c != ':');
  }
  // Calling front() and back() is sound here because of the non-empty check above. The name
  // carries no leading or trailing space.
  EXIGIR(!soporte::es_espacio(soporte::decodificar(n).front()) && !soporte::es_espacio(soporte::decodificar(n).back()));
  // Cleaning a clean name changes nothing.
  EXIGIR(kestrova::descargas::sanear_nombre(n) == n);
  (void)kestrova::descargas::extension_bloqueada(n);
  return 0;
}
