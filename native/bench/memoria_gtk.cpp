// The program's side of the memory benchmark of live product views (native/bench/memoria.sh): the native
// side on the GTK shell with real WebKitGTK against the standalone test panel, four products opened through
// their tickets and loaded (three hidden, one shown). With --pagina the main window shows the compiled-in
// page, signed in, and the four products are opened as a person does, by their navigation buttons. Prints
// "casa DIR" (its private home), then "cargadas", and stays until its input ends.
//
//   xvfb-run -a build/bench/kestrova-memoria-gtk [--pagina]
#include "gtk/productos_en_ventana.hpp"

#include <iostream>

int main(int argc, char** argv) {
  const bool pagina = argc > 1 && std::string(argv[1]) == "--pagina";
  // The private home first, before GTK starts anything; the driver removes it should it have to kill us.
  auto casa = std::make_shared<prueba::CasaDePrueba>();
  std::cout << "casa " << casa->ruta().string() << std::endl;
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  shell::Json productos = shell::Json::array();
  for (const char* k : {"crm", "tareas", "facturas", "fichaje"})
    productos.push_back({{"clave", k}, {"nombre", k}, {"url", std::string("{panel}/productos/") + k + "/"}});
  prueba::ProductosEnVentana e(KESTROVA_PANEL_DE_PRUEBA, {{"productos", productos}}, casa, pagina);
  for (std::size_t i = 0; i < productos.size(); ++i) {
    const std::string clave = productos[i]["clave"];
    if (pagina) {
      const std::string pulsar = "(() => { const b = document.querySelector('nav button[title=\"" + clave +
                                 "\"]'); if (!b) return false; b.click(); return true; })()";
      if (!e.esperar([&] { return e.evaluar("main", pulsar) == true; }, std::chrono::seconds(60))) return 2;
    } else if (e.abrir(clave)["valor"] != false) {
      return 2;
    }
    if (!e.esperar([&] { return e.listos().size() == i + 1; }, std::chrono::seconds(60))) return 3;
  }
  std::cout << "cargadas" << std::endl;
  // Keep the loop running while the driver measures; standard input's end stops the program.
  bool fin = false;
  std::thread lector([&] {
    std::string l;
    while (std::getline(std::cin, l)) {
    }
    e.app().en_principal([&] { fin = true; });
  });
  e.esperar([&] { return fin; }, std::chrono::hours(1));
  lector.join();
  return 0;
}
