// 1,000 sequential small HTTPS GETs against the local test panel: through the shared client (head and body
// awaited from a coroutine, transfers driven on the runtime) and, in the same run, through one libcurl easy
// handle that keeps its connection. Rounds alternate; the medians and their ratio are printed, with the
// smallest, median and largest ratio of one round's pair.
// Usage: kestrova-http-bench [rounds] [cliente|curl]  (one side alone, for a profiler; no ratio then)
#include "config/configuracion.hpp"
#include "nucleo/http.hpp"
#include "panel_de_prueba.hpp"
#include "shell/headless/headless.hpp"

#include <curl/curl.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace http = kestrova::http;
using Reloj = std::chrono::steady_clock;

namespace {

// Requests per side in each timed round.
constexpr int kPeticiones = 1000;
constexpr int kRondasPredeterminadas = 15;

// Counts only answers with status 200 whose body was read; a failed send is skipped, not retried.
// Awaiting the body before the next send keeps the requests strictly one after another.
asio::awaitable<int> con_cliente(shell::App& app, std::shared_ptr<http::Cliente> c, std::string url, int n) {
  int bien = 0;
  http::Peticion p{.url = url};
  for (int i = 0; i < n; ++i) {
    auto r = co_await c->enviar(app, p);
    if (!r) continue;
    auto b = co_await r->cuerpo();
    if (b && r->estado() == 200) ++bien;
  }
  co_return bien;
}

// Write callback that keeps nothing: clearing the sink stops it growing, and returning `n` tells
// libcurl every byte was taken, since a smaller count would abort the transfer.
size_t descartar(char*, size_t, size_t n, void* destino) {
  static_cast<std::string*>(destino)->clear();
  return n;
}

// The same easy handle is performed each time, so libcurl can reuse its open connection.
int con_curl(CURL* e, int n) {
  int bien = 0;
  for (int i = 0; i < n; ++i) {
    long estado = 0;
    if (curl_easy_perform(e) == CURLE_OK && curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &estado) == CURLE_OK &&
        estado == 200)
      ++bien;
  }
  return bien;
}

// Takes a copy so callers' round order survives; with an even count this is the upper middle value
// (index 2 of 4).
double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // At least one round, even when the argument is not a number, so `mediana` never reads an empty
  // vector.
  const int rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : kRondasPredeterminadas;
  const std::string solo = argc > 2 ? argv[2] : "";
  if (!solo.empty() && solo != "cliente" && solo != "curl") {
    std::fprintf(stderr, "uso: %s [rondas] [cliente|curl]\n", argv[0]);
    return 2;
  }
  prueba::PanelDePrueba panel;
  panel.responder("/api/publico/catalogo", prueba::Guion::json({{"productos", shell::Json::array()}}));
  const std::string url = panel.url() + "/api/publico/catalogo";

  shell::Constructor constructor;
  shell::headless::Aplicacion app(std::move(constructor), kestrova::config::contexto());
  if (!app.iniciar()) return 1;
  auto cliente = http::cliente();
  if (!cliente) {
    std::fprintf(stderr, "%s\n", cliente.error().mensaje().c_str());
    return 1;
  }

  CURL* e = curl_easy_init();
  std::string sumidero;
  // A header with no value makes libcurl leave out its default Accept header.
  curl_slist* lista = curl_slist_append(nullptr, "Accept:");
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals in this multithreaded process; HTTP/1.1 is pinned on the next
  // line.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Trusts the certificate bundle named by SSL_CERT_FILE.
  curl_easy_setopt(e, CURLOPT_CAINFO, std::getenv("SSL_CERT_FILE"));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, lista);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, descartar);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sumidero);

  auto ronda_cliente = [&](int n) {
    // Runs the coroutine on the app's executor and blocks this thread on the future until all `n`
    // requests finish.
    return asio::co_spawn(app.ejecutor(), con_cliente(app, *cliente, url, n), asio::use_future).get();
  };
  // Both open their connection before timing starts.
  if (ronda_cliente(1) != 1 || con_curl(e, 1) != 1) {
    std::fprintf(stderr, "el panel no contesta\n");
    return 1;
  }
  // Baseline for the count printed at the end, which shows whether either side opened new
  // connections while timed.
  const int conexiones_antes = panel.conexiones();

  std::vector<double> t_cliente, t_curl;
  for (int r = 0; r < rondas; ++r) {
    auto a = Reloj::now();
    // A skipped side is credited with every request so the check below passes; its time for the
    // round is near zero and only the other side's median is printed.
    int ok1 = solo == "curl" ? kPeticiones : ronda_cliente(kPeticiones);
    auto b = Reloj::now();
    int ok2 = solo == "cliente" ? kPeticiones : con_curl(e, kPeticiones);
    auto c = Reloj::now();
    if (ok1 != kPeticiones || ok2 != kPeticiones) {
      std::fprintf(stderr, "peticiones fallidas: cliente %d, curl %d\n", kPeticiones - ok1, kPeticiones - ok2);
      return 1;
    }
    t_cliente.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    t_curl.push_back(std::chrono::duration<double, std::milli>(c - b).count());
  }
  curl_slist_free_all(lista);
  curl_easy_cleanup(e);

  if (!solo.empty()) {
    double m = mediana(solo == "curl" ? t_curl : t_cliente);
    std::printf("%d GET secuenciales (%s), mediana de %d rondas: %.1f ms\n", kPeticiones, solo.c_str(), rondas, m);
    return 0;
  }
  std::vector<double> razones;
  // Each ratio pairs the two sides of one round, which ran back to back.
  for (int r = 0; r < rondas; ++r) razones.push_back(t_cliente[r] / t_curl[r]);
  std::sort(razones.begin(), razones.end());
  double mc = mediana(t_cliente), mu = mediana(t_curl);
  std::printf("%d GET secuenciales, mediana de %d rondas\n", kPeticiones, rondas);
  std::printf("  %-22s %9.1f ms  %7.1f us/peticion\n", "http::cliente", mc, mc * 1000 / kPeticiones);
  std::printf("  %-22s %9.1f ms  %7.1f us/peticion\n", "libcurl, un easy handle", mu, mu * 1000 / kPeticiones);
  // Ratio of the two medians, not the median of the per-round ratios printed next.
  std::printf("  razon cliente/curl     %9.2fx  (objetivo <= 1.20x)\n", mc / mu);
  std::printf("  razon por ronda        min %.2fx  mediana %.2fx  max %.2fx\n", razones.front(), mediana(razones),
              razones.back());
  // Connections the panel accepted during the timed rounds, beyond those opened by the warm-up
  // requests.
  std::printf("  conexiones nuevas durante la medida: %d\n", panel.conexiones() - conexiones_antes);
  std::printf("  razones:");
  for (int r = 0; r < rondas; ++r) std::printf(" %.3f", t_cliente[r] / t_curl[r]);
  std::printf("\n");
  return 0;
}
