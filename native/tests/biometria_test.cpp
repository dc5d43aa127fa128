/*
 * Checks that owner verification reports itself unavailable on this platform, whatever reason text
 * is passed, and pins the integer values of the three Verificacion results.
 */
#include "acceso/biometria.hpp"
#include "apoyo.hpp"

#include <gtest/gtest.h>

#include <future>

using kestrova::biometria::Verificacion;
using prueba::AppDePrueba;
using prueba::correr;

namespace {

TEST(Biometria, NoOwnerVerificationOnThisPlatform) {
  AppDePrueba app;
  EXPECT_FALSE(correr(app.app(), kestrova::biometria::disponible(app.app()), std::chrono::seconds(10)));
  // An empty, an ordinary and a 10000-character reason all give NoDisponible.
  for (const std::string& razon : std::vector<std::string>{"", "Desbloquear Kestrova", std::string(10000, 'x')})
    EXPECT_EQ(correr(app.app(), kestrova::biometria::verificar(app.app(), "main", razon), std::chrono::seconds(10)),
              Verificacion::NoDisponible);
  EXPECT_EQ(static_cast<int>(Verificacion::Verificada), 0);
  EXPECT_EQ(static_cast<int>(Verificacion::Rechazada), 1);
  EXPECT_EQ(static_cast<int>(Verificacion::NoDisponible), 2);
}

}  // namespace
