/*
 * Checks the virtual clock of the test app: a dormir timer fires only when avanzar moves the clock
 * past its deadline, and reposar returns once every launched task is waiting on a timer.
 */
#include "apoyo.hpp"

#include <gtest/gtest.h>
#include <asio/experimental/awaitable_operators.hpp>

#include <thread>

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
    // The || operator runs both sleeps. The 20 ms branch finishes first, so index 1 is reported
    // and the 300 s sleep is cancelled.
    auto r = co_await (a.dormir(std::chrono::seconds(300)) || a.dormir(std::chrono::milliseconds(20)));
    anotar("carrera" + std::to_string(r.index()));
  };
  const auto t0 = a.ahora();
  a.lanzar(dormilon(a, 30, anotar));
  a.lanzar(dormilon(a, 10, anotar));
  a.lanzar(carrera(a, anotar));
  // Four timers: the 30 ms and 10 ms sleeps plus the two branches of the race.
  ASSERT_TRUE(a.esperar([&] { return a.temporizadores() == 4; }));
  a.avanzar(std::chrono::milliseconds(9));
  EXPECT_TRUE(orden.empty());
  // The clock now reaches 30 ms in total, and the sleepers wake in deadline order: 10, then the
  // race at 20, then 30.
  a.avanzar(std::chrono::milliseconds(21));
  EXPECT_EQ(orden, (std::vector<std::string>{"d10", "carrera1", "d30"}));
  EXPECT_EQ(a.ahora() - t0, std::chrono::milliseconds(30));
  // The 300 s branch was cancelled: moving past it wakes nothing.
  a.avanzar(std::chrono::seconds(400));
  EXPECT_EQ(orden.size(), 3u);
}

TEST(RelojVirtual, RestComesOnceEveryTaskWaits) {
  AppDePrueba app;
  auto& a = app.app();
  // Many hops on the runtime, a job of the blocking pool, the main thread, then a wait on the clock.
  auto largo = [](shell::App& a) -> asio::awaitable<void> {
    for (int i = 0; i < 200; ++i) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    co_await a.bloqueante([] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); });
    (void)a.en_principal_esperando<int>([] { return 1; });
    co_await a.dormir(std::chrono::seconds(5));
  };
  for (int i = 0; i < 3; ++i) a.lanzar(largo(a));
  // Rest comes only after each task's posts, its blocking job and its main-thread call have all
  // finished, leaving the three 5 s timers.
  ASSERT_TRUE(a.reposar());
  EXPECT_EQ(a.temporizadores(), 3u);
  // Nothing to wait for: at rest at once.
  a.avanzar(std::chrono::seconds(5));
  ASSERT_TRUE(a.reposar());
  EXPECT_EQ(a.temporizadores(), 0u);
}

}  // namespace
