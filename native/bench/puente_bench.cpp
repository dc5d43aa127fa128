// Round trips of a command through the bridge and the dispatcher, from the text a page posts to the answer's
// text: read the call, check the calling page, decode the arguments, run the body, encode the answer.
// `Desnudo` is the yardstick: a bare message handler doing the same work on the same text (parse it, match
// the command, read the two arguments, answer them as a JSON object), without the bridge.
//
//   build/bench/kestrova-puente-bench [Google Benchmark options]
//   build/bench/kestrova-puente-bench vara [ROUNDS] [CALLS]   alternating rounds of both sides: minimum, median
//                                                             and maximum time per call of each and the ratio
//   build/bench/kestrova-puente-bench solo puente|desnudo N  N calls of one side alone (for callgrind: count
//                                                             the whole run at two N and divide the difference)
#include "config/configuracion.hpp"
#include "lib.hpp"
#include "shell/headless/headless.hpp"
#include "shell/mensaje.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>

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

// The text a page posts for one call, as its bridge script writes it.
constexpr std::string_view kMensaje = R"({"nombre":"eco","args":{"texto":"hola","n":42,"extra":[1,2,3]}})";
constexpr std::string_view kMensajeAsincrono =
    R"({"nombre":"eco_async","args":{"texto":"hola","n":42,"extra":[1,2,3]}})";

// What the GTK shell's message handler does with a posted text: read the call, hand it to the bridge, and
// answer the page with the envelope text.
void por_el_puente(shell::App& app, std::string_view texto, shell::Respondedor::Entrega entrega) {
  auto m = shell::leer_mensaje(texto);
  if (!m) return entrega(false, Json("malformed bridge call"));
  shell::Llamada ll{.nombre = std::move(m->nombre),
                    .args = std::move(m->args),
                    .repetidas = std::move(m->repetidas),
                    .ventana = "main",
                    .vista = "main",
                    .pagina = "app://localhost/index.html",
                    .respondedor = shell::Respondedor(std::move(entrega))};
  if (m->profunda) return ll.respondedor.fallo(Json(shell::error_de_profundidad(ll.nombre, *m->profunda)));
  app.atender(std::move(ll));
}

void Sincrono(benchmark::State& state) {
  auto app = nueva_app();
  std::string salida;
  for (auto _ : state) {
    por_el_puente(*app, kMensaje, [&](bool ok, Json v) { salida = shell::sobre_de_respuesta(ok, v); });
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
    por_el_puente(*app, kMensajeAsincrono, [&](bool ok, Json v) {
      std::lock_guard lock(m);
      salida = shell::sobre_de_respuesta(ok, v);
      listo = true;
      cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return listo; });
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Asincrono)->UseRealTime();

// What a bare script message handler does with the same posted text: parse it, match the command, and
// answer the result as JSON text.
void desnudo(std::string_view texto, std::string& salida) {
  const Json m = Json::parse(texto, nullptr, false);
  const auto n = m.is_object() ? m.find("nombre") : m.end();
  if (n == m.end() || *n != "eco") {
    salida = "unknown call";
    return;
  }
  const Json& a = m.at("args");
  salida = Json{{"texto", a.at("texto").get<std::string>()}, {"n", a.at("n").get<uint64_t>()}}.dump();
}

void Desnudo(benchmark::State& state) {
  std::string salida;
  for (auto _ : state) {
    desnudo(kMensaje, salida);
    benchmark::DoNotOptimize(salida);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Desnudo);

// `n` calls of one side; answers the nanoseconds per call.
double lado(shell::headless::Aplicacion* app, int n) {
  std::string salida;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    if (app)
      por_el_puente(*app, kMensaje, [&](bool ok, Json v) { salida = shell::sobre_de_respuesta(ok, v); });
    else
      desnudo(kMensaje, salida);
  }
  benchmark::DoNotOptimize(salida);
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
}

void resumen(const char* nombre, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-28s min %8.0f  median %8.0f  max %8.0f ns per call\n", nombre, v.front(), v[v.size() / 2], v.back());
}

int vara(int rondas, int llamadas) {
  auto app = nueva_app();
  std::vector<double> puente, bare;
  lado(app.get(), llamadas);  // warm-up
  lado(nullptr, llamadas);
  for (int i = 0; i < rondas; ++i) {
    puente.push_back(lado(app.get(), llamadas));
    bare.push_back(lado(nullptr, llamadas));
  }
  std::printf("%d alternating rounds of %d synchronous calls\n", rondas, llamadas);
  resumen("bridge and dispatcher", puente);
  resumen("bare message handler", bare);
  std::vector<double> razones;
  for (int i = 0; i < rondas; ++i) razones.push_back(puente[i] / bare[i]);
  std::sort(razones.begin(), razones.end());
  std::sort(puente.begin(), puente.end());
  std::sort(bare.begin(), bare.end());
  std::printf("ratio of the medians %.2fx (goal <= 1.1); of each round's pair min %.2f  median %.2f  max %.2f\n",
              puente[rondas / 2] / bare[rondas / 2], razones.front(), razones[rondas / 2], razones.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && !std::strcmp(argv[1], "vara"))
    return vara(argc > 2 ? std::max(1, std::atoi(argv[2])) : 21, argc > 3 ? std::max(1, std::atoi(argv[3])) : 20000);
  if (argc > 3 && !std::strcmp(argv[1], "solo")) {
    auto app = !std::strcmp(argv[2], "puente") ? nueva_app() : nullptr;
    std::printf("%.0f ns per call\n", lado(app.get(), std::max(1, std::atoi(argv[3]))));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
