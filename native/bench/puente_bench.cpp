// Round trips of a command through the dispatcher: decode the arguments, run the body, encode the answer.
#include "config/configuracion.hpp"
#include "lib.hpp"
#include "shell/headless/headless.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>

namespace {

using kestrova::Arg;
using kestrova::Llamador;
using kestrova::Resultado;
using shell::Json;

std::vector<kestrova::Fila> tabla() {
  std::vector<kestrova::Fila> t;
  t.push_back(kestrova::sincrono(
      "eco",
      [](Llamador&, std::string texto, uint64_t n) -> Resultado<Json> {
        return Json{{"texto", texto}, {"n", n}};
      },
      Arg<std::string>{"texto"}, Arg<uint64_t>{"n"}));
  t.push_back(kestrova::asincrono(
      "eco_async",
      [](Llamador, std::string texto, uint64_t n) -> asio::awaitable<Resultado<Json>> {
        co_return Json{{"texto", texto}, {"n", n}};
      },
      Arg<std::string>{"texto"}, Arg<uint64_t>{"n"}));
  return t;
}

std::unique_ptr<shell::headless::Aplicacion> nueva_app() {
  auto t = std::make_shared<std::vector<kestrova::Fila>>(tabla());
  shell::Constructor c;
  c.manejador([t](shell::App& app, shell::Llamada& ll) { return kestrova::despachar(*t, app, ll); });
  auto app = std::make_unique<shell::headless::Aplicacion>(std::move(c), kestrova::config::contexto());
  (void)app->iniciar();
  return app;
}

shell::Llamada llamada(const char* nombre, shell::Respondedor r) {
  return shell::Llamada{.nombre = nombre,
                        .args = Json::parse(R"({"texto":"hola","n":42,"extra":[1,2,3]})"),
                        .ventana = "main",
                        .vista = "main",
                        .pagina = "app://localhost/index.html",
                        .respondedor = std::move(r)};
}

void Sincrono(benchmark::State& state) {
  auto app = nueva_app();
  std::string salida;
  for (auto _ : state) {
    app->atender(llamada("eco", shell::Respondedor([&](bool, Json v) { salida = v.dump(); })));
    benchmark::DoNotOptimize(salida);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Sincrono);

void Asincrono(benchmark::State& state) {
  auto app = nueva_app();
  std::mutex m;
  std::condition_variable cv;
  bool listo = false;
  std::string salida;
  for (auto _ : state) {
    listo = false;
    app->atender(llamada("eco_async", shell::Respondedor([&](bool, Json v) {
                           std::lock_guard lock(m);
                           salida = v.dump();
                           listo = true;
                           cv.notify_one();
                         })));
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return listo; });
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Asincrono)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
