// The builder of the application: the services it turns on, its managed states, the program's handlers.
#pragma once

#include "puente.hpp"
#include "servicios.hpp"

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace shell {

class App;

// Takes charge of a call (true) or declines it (false: the bridge answers "Command … not found").
using ManejadorDeComandos = std::function<bool(App&, Llamada&)>;
using Preparacion = std::function<void(App&)>;
using AlSegundoArranque = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
// The deep-link URLs that reached the program (its arguments, or a second launch's), in order.
using AlRecibirEnlaces = std::function<void(App&, std::vector<std::string> urls)>;

namespace detalle {
class Estados;
struct Operaciones;
}  // namespace detalle

class Constructor {
 public:
  Constructor();
  ~Constructor();
  Constructor(Constructor&&) noexcept;
  Constructor& operator=(Constructor&&) noexcept;

  Constructor& instancia_unica(AlSegundoArranque alarranque);
  Constructor& actualizador();
  Constructor& proceso();
  Constructor& abridor();
  Constructor& info_so();
  Constructor& enlaces(AlRecibirEnlaces al_recibir);

  // Registers one managed state; registering a type twice ends the process.
  template <class T>
  Constructor& gestionar(std::shared_ptr<T> valor) {
    registrar(std::type_index(typeid(T)), typeid(T).name(), std::shared_ptr<void>(std::move(valor)));
    return *this;
  }
  Constructor& manejador(ManejadorDeComandos m);
  Constructor& preparacion(Preparacion p);

  const std::vector<Servicio>& servicios() const { return servicios_; }
  std::vector<std::string> estados_registrados() const;

 private:
  friend class App;
  void registrar(std::type_index tipo, const char* nombre, std::shared_ptr<void> valor);
  std::vector<Servicio> servicios_;
  AlSegundoArranque al_segundo_arranque_;
  AlRecibirEnlaces al_recibir_enlaces_;
  std::unique_ptr<detalle::Estados> estados_;
  ManejadorDeComandos manejador_;
  Preparacion preparacion_;
};

}  // namespace shell
