// The loopback receiver's reading of one request head on arbitrary bytes.
#include "acceso/sesion.hpp"
#include "objetivo.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  using kestrova::sesion::Vuelta;
  const std::string_view cabeza = fuzz::texto(datos, tamano);
  const Vuelta v = kestrova::sesion::leer_vuelta(cabeza, "estado-1");
  EXIGIR((v.tipo == Vuelta::Tipo::Codigo) == !v.codigo.empty());
  if (v.tipo == Vuelta::Tipo::Codigo || v.tipo == Vuelta::Tipo::Error || v.tipo == Vuelta::Tipo::SinCodigo) {
    // Only a GET of "/callback" carrying the state gets that far.
    const auto inicio = cabeza.find_first_not_of(" \t\r\n\f\v");
    EXIGIR(inicio != std::string_view::npos && cabeza.substr(inicio).starts_with("GET"));
    EXIGIR(cabeza.find("/callback") != std::string_view::npos);
    EXIGIR(kestrova::sesion::leer_vuelta(cabeza, "otro").tipo == Vuelta::Tipo::OtroEstado);
  }
  return 0;
}
