// The loopback receiver's gathering of one request head from reads of arbitrary sizes. The first two bytes
// of the input seed the read sizes; the rest is what the client sends.
#include "acceso/sesion.hpp"
#include "objetivo.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  using kestrova::sesion::LectorDePeticion;
  if (tamano < 2) return 0;
  uint32_t semilla = static_cast<uint32_t>(datos[0]) << 8 | datos[1];
  const std::string_view enviado = fuzz::texto(datos + 2, tamano - 2);

  LectorDePeticion lector;
  std::size_t leido = 0;
  while (!lector.completa() && leido < enviado.size()) {
    // A read gives between 1 and 2,048 bytes, as the socket hands them over.
    semilla = semilla * 1103515245u + 12345u;
    const std::size_t n = 1 + (semilla >> 8) % LectorDePeticion::kLectura;
    const std::string_view trozo = enviado.substr(leido, n);
    lector.tomar(trozo);
    leido += trozo.size();
  }
  const std::string& cabeza = lector.texto();
  // What was kept is exactly what was sent, in order, and no more than a last read past the bound.
  EXIGIR(cabeza == enviado.substr(0, leido));
  EXIGIR(cabeza.size() < LectorDePeticion::kTope + LectorDePeticion::kLectura);
  // Reading stops only at the head's end, at the bound, or when the client sent nothing more.
  const bool fin = cabeza.find("\r\n\r\n") != std::string::npos;
  EXIGIR(lector.completa() == (fin || cabeza.size() >= LectorDePeticion::kTope));
  if (!lector.completa()) EXIGIR(leido == enviado.size());
  (void)kestrova::sesion::leer_vuelta(cabeza, "estado-1");
  return 0;
}
