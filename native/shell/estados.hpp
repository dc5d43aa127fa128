// The managed states that a builder registers and the application reaches by type.
#pragma once

#include "shell.hpp"

namespace shell {

namespace detalle {
class Estados {
 public:
  struct Entrada {
    std::type_index tipo;
    std::string nombre;
    std::shared_ptr<void> valor;
  };
  std::vector<Entrada> entradas;

  void* buscar(std::type_index tipo) const {
    for (const auto& e : entradas)
      if (e.tipo == tipo) return e.valor.get();
    return nullptr;
  }
};
}  // namespace detalle

}  // namespace shell
