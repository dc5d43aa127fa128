// How long the commands that replace or append to a file hold the main thread: a settings save (the
// fullest record) called through the program's command table on the headless shell, as a page calls it,
// with the time until its answer (written, flushed and renamed); and a log line, flushed to disk. In a
// folder under $HOME by default. Prints min / median / p95 / max in milliseconds. Then `lineas` log lines
// in a row over a log that starts with a byte that is not UTF-8 and is close to its trimming threshold: calls
// per second, and the file's size and lines at the end.
// Usage: kestrova-guardar-bench [veces] [carpeta] [lineas]
#include "config/configuracion.hpp"
#include "lib.hpp"
#include "nucleo/ajustes.hpp"
#include "nucleo/registro.hpp"
#include "shell/headless/headless.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

void informar(const char* nombre, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto en = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
  const auto sobre = std::count_if(ms.begin(), ms.end(), [](double x) { return x > 16.0; });
  std::printf("%-28s n=%zu min=%.2f median=%.2f p95=%.2f max=%.2f ms; over 16 ms: %ld\n", nombre, ms.size(), ms.front(),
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
  setenv("XDG_CONFIG_HOME", carpeta.c_str(), 1);
  shell::headless::Aplicacion app(kestrova::ensamblar(), kestrova::config::contexto());
  if (!app.iniciar()) {
    std::fprintf(stderr, "the headless shell did not start\n");
    return 1;
  }
  const shell::Json argumentos = {{"ajustes", kestrova::ajustes::a_json(lleno)}};
  std::vector<double> principal, hasta_respuesta;
  for (int i = 0; i < veces; ++i) {
    bool ok = false, respondido = false;
    const auto t0 = std::chrono::steady_clock::now();
    app.llamar("ajustes_guardar", argumentos, "main", "", [&](bool bien, shell::Json) {
      ok = bien;
      respondido = true;
    });
    // The call itself is the main thread's time; the wait below only serves its loop until the answer.
    const auto t1 = std::chrono::steady_clock::now();
    app.esperar([&] { return respondido; }, std::chrono::seconds(30));
    const auto t2 = std::chrono::steady_clock::now();
    if (!ok) {
      std::fprintf(stderr, "the save failed\n");
      return 1;
    }
    principal.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    hasta_respuesta.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
  }
  informar("ajustes_guardar main thread", principal);
  informar("ajustes_guardar answer", hasta_respuesta);

  const std::string texto(200, 'y');
  informar("anotar_registro", medir(veces, [&] {
             return kestrova::registro::anotar(carpeta, "main", texto, std::chrono::system_clock::now()).has_value();
           }));

  // A torn multibyte write leaves a byte that is not UTF-8; lines of 230 bytes fill the rest.
  const int lineas = argc > 3 ? std::atoi(argv[3]) : veces;
  const std::string log = carpeta + "/kestrova.log";
  {
    std::ofstream f(log, std::ios::binary | std::ios::trunc);
    f << "\xC3\n";
    const std::string relleno = kestrova::registro::linea(std::chrono::system_clock::now(), "main", texto);
    while (f.tellp() < static_cast<std::streamoff>(kestrova::registro::kUmbralDeRecorte - 10'000)) f << relleno;
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < lineas; ++i) {
    if (!kestrova::registro::anotar(carpeta, "main", texto, std::chrono::system_clock::now())) {
      std::fprintf(stderr, "the log line failed\n");
      return 1;
    }
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::ifstream f(log, std::ios::binary);
  const std::string contenido((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::printf("%-28s n=%d %.0f calls/s; the file at the end: %zu bytes, %ld lines\n", "anotar_registro not UTF-8",
              lineas, lineas / s, contenido.size(),
              static_cast<long>(std::count(contenido.begin(), contenido.end(), '\n')));
  std::filesystem::remove_all(carpeta);
}
