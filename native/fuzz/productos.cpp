// The panel's product-list answer on arbitrary bytes.
#include "productos/productos.hpp"
#include "base/url.hpp"
#include "objetivo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  namespace productos = kestrova::productos;
  auto r = productos::leer_respuesta(fuzz::texto(datos, tamano));
  if (!r) {
    EXIGIR(r.error().es<kestrova::AppError::Interno>());
    return 0;
  }
  for (const auto& p : *r) {
    // Every product kept opens on an https URL with a host (the caller takes the host unchecked).
    auto u = base::url::analizar(p.url);
    EXIGIR(u.has_value() && u->esquema == "https" && !u->host.empty());
    (void)productos::json_de(p).dump();
  }
  return 0;
}
