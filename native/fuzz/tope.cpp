// A response body bounded by a byte limit, on arbitrary frames. The first four bytes give the limit and
// the declared length (absent when its byte is 255); the rest is the body, cut into frames by the
// following byte values.
#include "nucleo/http.hpp"
#include "objetivo.hpp"

#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  if (tamano < 4) return 0;
  const uint64_t limite = static_cast<uint64_t>(datos[0]) << 4 | datos[1] >> 4;
  const std::optional<uint64_t> declarada =
      datos[2] == 255 ? std::nullopt : std::optional<uint64_t>(static_cast<uint64_t>(datos[2]) << 4 | datos[3]);
  const std::string_view cuerpo = fuzz::texto(datos + 4, tamano - 4);

  kestrova::http::Tope tope(limite, declarada);
  std::size_t dado = 0;
  bool aceptado = !tope.excedido();
  for (std::size_t i = 0; aceptado && dado < cuerpo.size(); ++i) {
    const std::size_t n = 1 + static_cast<unsigned char>(cuerpo[i % cuerpo.size()]) % 64;
    const std::string_view trozo = cuerpo.substr(dado, n);
    aceptado = tope.tomar(trozo);
    dado += trozo.size();
    // Never more than the limit is held, and once refused nothing more is taken.
    EXIGIR(tope.cuerpo().size() <= limite);
    if (!aceptado) EXIGIR(!tope.tomar("x") && tope.cuerpo().empty());
  }
  const bool demasiado = (declarada && *declarada > limite) || cuerpo.size() > limite;
  EXIGIR(tope.excedido() == demasiado);
  if (!demasiado) EXIGIR(tope.cuerpo() == cuerpo);
  return 0;
}
