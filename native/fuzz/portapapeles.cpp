// The clipboard's text checks on arbitrary bytes: well-formed UTF-8, its scalar values, the paste tools'
// "no text" messages.
#include "nucleo/portapapeles.hpp"
#include "nucleo/soporte.hpp"
#include "objetivo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  namespace soporte = kestrova::soporte;
  const std::string_view t = fuzz::texto(datos, tamano);
  const std::u32string valores = soporte::decodificar(t);
  EXIGIR(valores.size() <= t.size());
  for (char32_t c : valores) EXIGIR(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF));
  const std::string otra_vez = soporte::codificar(valores);
  EXIGIR(soporte::utf8_valido(otra_vez));
  // Well-formed text decodes and encodes back to the same bytes; anything else does not.
  EXIGIR(soporte::utf8_valido(t) == (otra_vez == t));
  (void)kestrova::portapapeles::sin_texto(t);
  return 0;
}
