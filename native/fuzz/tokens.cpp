// The token endpoint's answer and the identity token's claims on arbitrary bytes.
#include "acceso/sesion.hpp"
#include "objetivo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  namespace sesion = kestrova::sesion;
  const std::string_view t = fuzz::texto(datos, tamano);

  auto tokens = sesion::leer_tokens(t);
  if (tokens) {
    (void)sesion::persona_de(tokens->id_token);
  } else {
    EXIGIR(tokens.error().starts_with("error decoding response body: "));
  }

  auto claims = sesion::reclamaciones(t);
  auto persona = sesion::persona_de(t);
  EXIGIR(claims.has_value() == persona.has_value());
  if (claims) {
    (void)claims->dump();  // a value read from text always writes back
    (void)persona->json().dump();
  } else {
    EXIGIR(claims.error().es<kestrova::AppError::Interno>());
  }
  return 0;
}
