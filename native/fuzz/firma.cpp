// The update signature reader on arbitrary bytes: the input is the public key, a NUL, the signature, a
// NUL and the signed bytes.
#include "objetivo.hpp"
#include "shell/actualizador.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  namespace act = shell::actualizador;
  const std::string_view t = fuzz::texto(datos, tamano);
  const auto a = t.find('\0');
  const auto b = a == std::string_view::npos ? a : t.find('\0', a + 1);
  const std::string_view clave = t.substr(0, a);
  const std::string_view firma = a == std::string_view::npos ? std::string_view() : t.substr(a + 1, b - a - 1);
  const std::string_view firmado = b == std::string_view::npos ? std::string_view() : t.substr(b + 1);

  auto r = act::verificar(firmado, firma, clave);
  if (!r) {
    EXIGIR(r.error().texto.find("signature") != std::string::npos ||
           r.error().texto.find("public key") != std::string::npos);
    return 0;
  }
  // What verifies stops verifying once one byte of it changes.
  std::string otro = firmado.empty() ? std::string(1, 'x') : std::string(firmado);
  if (!firmado.empty()) otro.back() = static_cast<char>(otro.back() ^ 1);
  EXIGIR(!act::verificar(otro, firma, clave));
  return 0;
}
