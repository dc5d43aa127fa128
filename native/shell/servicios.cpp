// The shell services, run on the main thread.
#include "shell.hpp"

namespace shell {

// The url is captured by reference because a caller on another thread blocks until the main loop
// has run the lambda.
Res<> App::abrir_url(const std::string& url) {
  return en_principal_esperando<Res<>>([&] { return hacer_abrir_url(url); });
}
Res<> App::mostrar_en_carpeta(const std::string& ruta) {
  return en_principal_esperando<Res<>>([&] { return hacer_mostrar_en_carpeta(ruta); });
}
Res<> App::abrir_ruta(const std::string& ruta) {
  return en_principal_esperando<Res<>>([&] { return hacer_abrir_ruta(ruta); });
}
// Only posted; reiniciar drops the failure reason hacer_reiniciar gives.
void App::salir(int estado) {
  en_principal([this, estado] { hacer_salir(estado); });
}
void App::reiniciar() {
  en_principal([this] { (void)hacer_reiniciar(); });
}

}  // namespace shell
