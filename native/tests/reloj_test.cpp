#include "apoyo.hpp"

#include <gtest/gtest.h>
#include <asio/experimental/awaitable_operators.hpp>

using namespace asio::experimental::awaitable_operators;
using prueba::AppDePrueba;

namespace {

TEST(RelojVirtual, SleepsWakeInOrderAndLosersOfARaceAreCancelled) {
  AppDePrueba app;
  auto& a = app.app();
  std::mutex m;
  std::vector<std::string> orden;
  auto anotar = [&](std::string s) {
    std::lock_guard lock(m);
    orden.push_back(std::move(s));
  };
  auto dormilon = [](shell::App& a, int ms, std::function<void(std::string)> anotar) -> asio::awaitable<void> {
    co_await a.dormir(std::chrono::milliseconds(ms));
    anotar("d" + std::to_string(ms));
  };
  auto carrera = [](shell::App& a, std::function<void(std::string)> anotar) -> asio::awaitable<void> {
    auto r = co_await (a.dormir(std::chrono::seconds(300)) || a.dormir(std::chrono::milliseconds(20)));
    anotar("carrera" + std::to_string(r.index()));
  };
  const auto t0 = a.ahora();
  a.lanzar(dormilon(a, 30, anotar));
  a.lanzar(dormilon(a, 10, anotar));
  a.lanzar(carrera(a, anotar));
  ASSERT_TRUE(a.esperar([&] { return a.temporizadores() == 4; }));
  a.avanzar(std::chrono::milliseconds(9));
  EXPECT_TRUE(orden.empty());
  a.avanzar(std::chrono::milliseconds(21));
  EXPECT_EQ(orden, (std::vector<std::string>{"d10", "carrera1", "d30"}));
  EXPECT_EQ(a.ahora() - t0, std::chrono::milliseconds(30));
  // The 300 s branch was cancelled: moving past it wakes nothing.
  a.avanzar(std::chrono::seconds(400));
  EXPECT_EQ(orden.size(), 3u);
}

}  // namespace
