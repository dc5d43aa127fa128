// The update feed and version texts on arbitrary bytes.
#include "objetivo.hpp"
#include "shell/actualizador.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  namespace act = shell::actualizador;
  const std::string_view t = fuzz::texto(datos, tamano);
  auto r = act::leer_feed(t, "1.0.0");
  if (r && *r) {
    EXIGIR(act::mas_nueva((*r)->version, "1.0.0"));
    (void)(*r)->bruto.dump();
  } else if (!r) {
    EXIGIR(!r.error().texto.empty());
  }
  // A version is never higher than itself, and an order between two is one way only.
  const auto corte = t.find('\n');
  const std::string_view a = t.substr(0, corte);
  const std::string_view b = corte == std::string_view::npos ? std::string_view() : t.substr(corte + 1);
  EXIGIR(!act::mas_nueva(a, a));
  EXIGIR(!(act::mas_nueva(a, b) && act::mas_nueva(b, a)));
  return 0;
}
