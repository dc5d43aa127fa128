// Where URLs belong, the app's own origin and the account-deleted signal.
#include "acceso/navegacion.hpp"

#include <gtest/gtest.h>

namespace nav = kestrova::navegacion;
using nav::Clase;

namespace {

TEST(Navegacion, ClassifiesBySchemeHostAndInternalHosts) {
  const std::set<std::string> internos = {"crm.ejemplo.es", "Facturas.Ejemplo.ES", "tienda.ñandú.es"};
  struct Caso {
    const char* url;
    Clase clase;
  };
  const Caso casos[] = {
      {"https://crm.ejemplo.es/", Clase::Propia},
      {"https://crm.ejemplo.es:8443/a/b?c=1#d", Clase::Propia},
      {"http://crm.ejemplo.es/", Clase::Prohibida},
      {"https://CRM.Ejemplo.es/x", Clase::Propia},
      // internal hosts written with capitals or Unicode letters still match their own pages
      {"https://facturas.ejemplo.es/", Clase::Propia},
      {"https://tienda.xn--and-6ma2c.es/", Clase::Propia},
      {"https://tienda.ñandú.es/", Clase::Propia},
      {"https://otro.ejemplo.es/", Clase::Externa},
      {"https://kestrova.com", Clase::Propia},
      {"https://panel.kestrova.com/x", Clase::Propia},
      {"https://a.b.kestrova.com:1/", Clase::Propia},
      {"https://KESTROVA.COM/", Clase::Propia},
      {"https://malkestrova.com/", Clase::Externa},
      {"https://kestrova.com.mal.es/", Clase::Externa},
      {"https://ejemplo.org/", Clase::Externa},
      {"https:///sin-host", Clase::Prohibida},
      {"mailto:ana@ejemplo.es?subject=hola", Clase::Externa},
      {"mailto:", Clase::Externa},
      {"tel:+34 600 000 000", Clase::Externa},
      {"kestrova://abrir/crm", Clase::DeLaApp},
      {"kestrova://abrir/crm/?ruta=/x", Clase::DeLaApp},
      {"kestrova://escanear?volver=/x", Clase::DeLaApp},
      {"kestrova://abrir/Crm", Clase::Prohibida},
      {"kestrova://otro/crm", Clase::Prohibida},
      {"kestrova://abrir/crm?ruta=/%FF", Clase::Prohibida},
      {"http://ejemplo.org/", Clase::Prohibida},
      {"about:blank", Clase::Prohibida},
      {"data:text/html,hola", Clase::Prohibida},
      {"blob:https://kestrova.com/1", Clase::Prohibida},
      {"file:///etc/passwd", Clase::Prohibida},
      {"javascript:alert(1)", Clase::Prohibida},
      {"", Clase::Prohibida},
      {"/relativa", Clase::Prohibida},
      {"no es una url", Clase::Prohibida},
  };
  // Each failure prints its URL.
  for (const auto& c : casos) EXPECT_EQ(nav::clasificar(c.url, internos), c.clase) << c.url;
  // No internal hosts: the service domain still counts.
  EXPECT_EQ(nav::clasificar("https://crm.kestrova.com/", {}), Clase::Propia);
  // Without internal hosts, a host that matched one before falls to Externa.
  EXPECT_EQ(nav::clasificar("https://crm.ejemplo.es/", {}), Clase::Externa);
  // Fixes Prohibida's numeric value at 3, so reordering the enum fails here.
  EXPECT_EQ(static_cast<int>(Clase::Prohibida), 3);
}

// Only the app: scheme, in any letter case and on any host, is the app's own origin. The http and
// https forms of app.localhost, including the port-1430 page, are not.
TEST(Navegacion, OwnOriginOfTheApp) {
  struct Caso {
    const char* url;
    bool propio;
  };
  const Caso casos[] = {
      {"app://localhost/index.html", true},
      {"app://otro/x", true},
      {"APP://localhost/", true},
      {"http://app.localhost/", false},
      {"https://app.localhost:8080/x", false},
      {"https://APP.localhost/", false},
      {"http://app.localhost:1430/index.html", false},
      {"https://app.localhost.mal.es/", false},
      {"https://mal.es/app.localhost", false},
      {"http://localhost/", false},
      {"https://kestrova.com/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : casos) EXPECT_EQ(nav::origen_propio_de_la_app(c.url), c.propio) << c.url;
#ifndef KESTROVA_DESARROLLO
  // In builds without KESTROVA_DESARROLLO, an http page on localhost is not the app's own origin
  // either.
  EXPECT_FALSE(nav::origen_propio_de_la_app("http://localhost:3727/index.html"));
#endif
}

// The signal is a query parameter named exactly pedida whose decoded value is exactly "1". %31
// decodes to "1" and counts, and one "1" among repeated parameters is enough. A capital in the
// name, a leading zero, a trailing "+", or the pair placed in the fragment does not count.
TEST(Navegacion, AccountDeletedSignal) {
  struct Caso {
    const char* url;
    bool eliminada;
  };
  const Caso casos[] = {
      {"https://panel.kestrova.com/eliminar-cuenta?pedida=1", true},
      {"https://panel.kestrova.com/eliminar-cuenta?a=2&pedida=1&b", true},
      {"https://panel.kestrova.com/eliminar-cuenta?pedida=%31", true},
      {"https://panel.kestrova.com/eliminar-cuenta?pedida=0&pedida=1", true},
      {"https://panel.kestrova.com/eliminar-cuenta?pedida=01", false},
      {"https://panel.kestrova.com/eliminar-cuenta?Pedida=1", false},
      {"https://panel.kestrova.com/eliminar-cuenta?pedida=1+", false},
      {"https://panel.kestrova.com/eliminar-cuenta", false},
      {"https://panel.kestrova.com/eliminar-cuenta#pedida=1", false},
      {"no es una url", false},
  };
  for (const auto& c : casos) EXPECT_EQ(nav::es_cuenta_eliminada(c.url), c.eliminada) << c.url;
}

}  // namespace
