// The hook at the first finished load of an application page. In the start-up benchmark's build
// (KESTROVA_SALIR_AL_CARGAR defined) it prints the main process's memory and ends the process; in every
// other build it does nothing.
#include "servicios.hpp"

#ifdef KESTROVA_SALIR_AL_CARGAR
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#endif

namespace shell::gtk::servicios {

void al_cargar_principal() {
#ifdef KESTROVA_SALIR_AL_CARGAR
  static bool hecho = false;
  if (hecho) return;
  hecho = true;
  std::ifstream f("/proc/self/status");
  std::string linea, rss = "0", pico = "0";
  while (std::getline(f, linea)) {
    auto valor = [&] {
      std::string r = linea.substr(linea.find(':') + 1);
      r.erase(0, r.find_first_not_of(" \t"));
      return r.substr(0, r.find(' '));
    };
    if (linea.starts_with("VmRSS:")) rss = valor();
    if (linea.starts_with("VmHWM:")) pico = valor();
  }
  std::printf("cargada rss_kb=%s pico_kb=%s\n", rss.c_str(), pico.c_str());
  std::fflush(stdout);
  std::_Exit(0);
#endif
}

}  // namespace shell::gtk::servicios
