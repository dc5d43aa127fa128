// Reading a page call's text: its nesting bound, the keys it repeats and the invalid-arguments texts.
#include "mensaje.hpp"

#include <algorithm>
#include <set>

namespace shell {

std::string argumentos_invalidos(std::string_view comando, std::string_view clave, std::string_view razon) {
  std::string r = "invalid args `" + std::string(clave) + "` for command `" + std::string(comando) + "`";
  if (!razon.empty()) r += ": " + std::string(razon);
  return r;
}

std::string error_de_profundidad(std::string_view comando, std::string_view clave) {
  return argumentos_invalidos(comando, clave, "nested deeper than " + std::to_string(kProfundidadMaxima) + " levels");
}

namespace {

// Follows the parser's events over {"args": {argument: {key: …}}}: the keys given twice in one
// argument's object.
class VigiaDeRepetidas {
 public:
  void ver(int nivel, Json::parse_event_t evento, const Json& valor) {
    if (evento == Json::parse_event_t::key && valor.is_string()) {
      if (nivel == 1) en_args_ = valor.get_ref<const std::string&>() == "args";
      if (!en_args_) return;
      if (nivel == 2) argumento_ = valor.get<std::string>();
      if (nivel == 3 && !claves_.insert(valor.get<std::string>()).second) {
        auto& lista = repetidas_[argumento_];
        if (std::find(lista.begin(), lista.end(), valor.get<std::string>()) == lista.end())
          lista.push_back(valor.get<std::string>());
      }
    } else if (evento == Json::parse_event_t::object_start && nivel == 2 && en_args_) {
      claves_.clear();
    }
  }
  Repetidas tomar() { return std::move(repetidas_); }

 private:
  bool en_args_ = false;
  std::string argumento_;
  std::set<std::string> claves_;
  Repetidas repetidas_;
};

}  // namespace

Json leer_con_repetidas(std::string_view texto, Repetidas& repetidas) {
  VigiaDeRepetidas vigia;
  auto vigilar = [&](int nivel, Json::parse_event_t evento, Json& valor) {
    vigia.ver(nivel, evento, valor);
    return true;
  };
  Json j = Json::parse(texto.begin(), texto.end(), vigilar, false);
  repetidas = vigia.tomar();
  return j;
}

std::optional<MensajeDePagina> leer_mensaje(std::string_view texto) {
  std::optional<std::string> profunda;
  std::string clave;  // the argument being read
  VigiaDeRepetidas vigia;
  // nlohmann's parser keeps its own stack; containers past the limit are dropped unbuilt.
  auto vigilar = [&](int nivel, Json::parse_event_t evento, Json& valor) {
    vigia.ver(nivel, evento, valor);
    if (evento == Json::parse_event_t::key && nivel == 2 && valor.is_string()) clave = valor.get<std::string>();
    if ((evento == Json::parse_event_t::object_start || evento == Json::parse_event_t::array_start) &&
        static_cast<std::size_t>(nivel) > kProfundidadMaxima) {
      if (!profunda) profunda = clave;
      return false;
    }
    return true;
  };
  Json m = Json::parse(texto.begin(), texto.end(), vigilar, false);
  if (m.is_discarded() || !m.is_object()) return std::nullopt;
  auto n = m.find("nombre");
  if (n == m.end() || !n->is_string()) return std::nullopt;
  MensajeDePagina r{.nombre = n->get<std::string>(),
                    .args = Json::object(),
                    .profunda = std::move(profunda),
                    .repetidas = vigia.tomar()};
  if (auto a = m.find("args"); a != m.end() && a->is_object()) r.args = std::move(*a);
  return r;
}

}  // namespace shell
