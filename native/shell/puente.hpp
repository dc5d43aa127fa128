// A page call as the bridge hands it over: the call, its arguments' repeated keys and its one answer.
#pragma once

#include "tipos.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Answers a bridge call exactly once; later answers are ignored. Safe from any thread.
class Respondedor {
 public:
  using Entrega = std::function<void(bool ok, Json valor)>;
  Respondedor() = default;
  explicit Respondedor(Entrega entrega);
  void ok(Json valor) const;
  void fallo(Json valor) const;
  bool respondido() const;

 private:
  struct Estado {
    std::atomic<bool> hecho{false};
    Entrega entrega;
  };
  void enviar(bool ok, Json valor) const;
  std::shared_ptr<Estado> estado_;
};

// Per argument, the keys that its object gave more than once (the parsed value keeps the last of each).
using Repetidas = std::map<std::string, std::vector<std::string>>;

// One call from a page.
struct Llamada {
  std::string nombre;
  Json args = Json::object();
  Repetidas repetidas{};
  std::string ventana;  // label of the calling web view's window
  std::string vista;    // label of the calling web view
  std::string pagina;   // URL of the calling page
  Respondedor respondedor;
};

// The bridge's invalid-arguments text: "invalid args `clave` for command `comando`", then ": " and the
// reason when there is one.
std::string argumentos_invalidos(std::string_view comando, std::string_view clave, std::string_view razon = {});

}  // namespace shell
