// Switching between live product views on the GTK shell with real WebKitGTK (run under Xvfb), against the
// standalone test panel: the time from `abrir_producto` of a live, loaded product to its answer true with
// the view shown, and the native side of a switch (hide the open one, show the other). Goal: a
// switch under one frame (16 ms). Prints one JSON line with the figures in milliseconds.
//
//   xvfb-run -a build/bench/kestrova-vistas-gtk [switches]
#include "gtk/productos_en_ventana.hpp"

#include <algorithm>
#include <iostream>

namespace {

using Reloj = std::chrono::steady_clock;

struct Cifras {
  std::vector<double> ms;
  shell::Json json() {
    std::sort(ms.begin(), ms.end());
    auto q = [&](double p) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))]; };
    return {{"n", ms.size()}, {"min", ms.front()}, {"mediana", q(0.5)}, {"p95", q(0.95)}, {"max", ms.back()}};
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int vueltas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  prueba::ProductosEnVentana e(KESTROVA_PANEL_DE_PRUEBA, shell::Json::object());
  auto& app = e.app();
  for (const char* k : {"crm", "tareas"}) {
    if (e.abrir(k)["valor"] != false) return 2;
  }
  if (!e.esperar([&] { return e.listos().size() == 2; }, std::chrono::seconds(30))) return 3;

  Cifras respuesta, mostrada;
  for (int i = 0; i < vueltas; ++i) {
    const std::string clave = i % 2 ? "tareas" : "crm";
    const std::string etiqueta = "producto-" + clave;
    const auto t0 = Reloj::now();
    shell::Json r = e.abrir(clave);
    const auto t1 = Reloj::now();
    if (r["valor"] != true || app.visible(etiqueta) != true) return 4;
    // Shown: the widget and its parents are visible, so the next frame draws it.
    e.esperar([&] { return app.visible(etiqueta) == true; }, std::chrono::seconds(1));
    const auto t2 = Reloj::now();
    respuesta.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    mostrada.ms.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
    app.esperar([] { return false; }, std::chrono::milliseconds(5));  // let the frame clock run
  }
  std::cout << shell::Json{{"cambio_respuesta_ms", respuesta.json()}, {"cambio_mostrada_ms", mostrada.json()}}.dump()
            << std::endl;
  return 0;
}
