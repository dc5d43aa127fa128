#include "biometria.hpp"
#include "apoyo.hpp"

#include <gtest/gtest.h>

#include <future>

using kestrova::biometria::Verificacion;
using prueba::AppDePrueba;

namespace {

template <class T>
asio::awaitable<void> entregar(asio::awaitable<T> a, std::promise<T>* p) {
  p->set_value(co_await std::move(a));
}

// Runs an awaitable as a runtime task and waits for its value.
template <class T>
T correr(shell::App& app, asio::awaitable<T> a) {
  std::promise<T> p;
  auto f = p.get_future();
  app.lanzar(entregar(std::move(a), &p));
  if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) throw std::runtime_error("no answer");
  return f.get();
}

TEST(Biometria, NoOwnerVerificationOnThisPlatform) {
  AppDePrueba app;
  EXPECT_FALSE(correr(app.app(), kestrova::biometria::disponible(app.app())));
  for (const std::string& razon : std::vector<std::string>{"", "Desbloquear Kestrova", std::string(10000, 'x')})
    EXPECT_EQ(correr(app.app(), kestrova::biometria::verificar(app.app(), "main", razon)), Verificacion::NoDisponible);
  EXPECT_EQ(static_cast<int>(Verificacion::Verificada), 0);
  EXPECT_EQ(static_cast<int>(Verificacion::Rechazada), 1);
  EXPECT_EQ(static_cast<int>(Verificacion::NoDisponible), 2);
}

}  // namespace
