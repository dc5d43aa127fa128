// How long the synchronous commands that replace or append to a file hold the calling thread: a settings
// save (the fullest record) and a log line, each flushed to disk, in a folder under $HOME by default.
// Prints min / median / p95 / max in milliseconds. Usage: kestrova-guardar-bench [veces] [carpeta]
#include "nucleo/ajustes.hpp"
#include "nucleo/registro.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

void informar(const char* nombre, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto en = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
  const auto sobre = std::count_if(ms.begin(), ms.end(), [](double x) { return x > 16.0; });
  std::printf("%-16s n=%zu min=%.2f median=%.2f p95=%.2f max=%.2f ms; over 16 ms: %ld\n", nombre, ms.size(), ms.front(),
              en(0.5), en(0.95), ms.back(), static_cast<long>(sobre));
}

std::vector<double> medir(int veces, const std::function<bool()>& f) {
  std::vector<double> ms;
  for (int i = 0; i < veces; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!f()) {
      std::fprintf(stderr, "the operation failed\n");
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int veces = argc > 1 ? std::atoi(argv[1]) : 200;
  const char* hogar = std::getenv("HOME");
  const std::string base = argc > 2 ? argv[2] : std::string(hogar ? hogar : "/tmp") + "/.cache";
  const std::string carpeta = base + "/kestrova-guardar-bench-" + std::to_string(::getpid());
  std::filesystem::create_directories(carpeta);

  kestrova::Ajustes lleno;
  lleno.tema = "oscuro";
  lleno.zoom_ui = 1.1;
  lleno.zoom_productos = 1.25;
  for (int i = 0; i < 6; ++i) lleno.recientes.push_back("producto" + std::to_string(i));
  for (int i = 0; i < 12; ++i)
    lleno.portapapeles.push_back({"id" + std::to_string(i), std::string(2000, 'x'), "Etiqueta", i % 2 == 0});
  const std::string ruta = carpeta + "/ajustes.json";
  informar("ajustes_guardar", medir(veces, [&] { return kestrova::ajustes::guardar(ruta, lleno).has_value(); }));

  const std::string texto(200, 'y');
  informar("anotar_registro", medir(veces, [&] {
             return kestrova::registro::anotar(carpeta, "main", texto, std::chrono::system_clock::now()).has_value();
           }));
  std::filesystem::remove_all(carpeta);
}
