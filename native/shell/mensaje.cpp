// Page calls as the bridge reads them: one pass of the parser over the posted text builds the arguments,
// notes the keys repeated in their objects and leaves out what is nested too deep; and the answer's text.
#include "mensaje.hpp"

#include <algorithm>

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

// Whether `v`, at `nivel`, holds a container nested past the limit. The recursion ends at the limit.
bool demasiado_profundo(const Json& v, std::size_t nivel) {
  if (!v.is_structured()) return false;
  if (nivel > kProfundidadMaxima) return true;
  for (const auto& hijo : v)
    if (demasiado_profundo(hijo, nivel + 1)) return true;
  return false;
}

// Builds the value from the parser's events. Levels count the open containers: the message's own members
// are keys of level 1, the arguments (members of "args") keys of level 2, and the members of an
// argument's object keys of level 3. With a limit, a container that starts past it is read but not built
// (left out of its array, or its member taken out of its object) and `profunda` names the last key of
// level 2 seen before it. For a page call, only its name and arguments are built.
class Lector {
 public:
  using Cadena = Json::string_t;

  Lector(Json& raiz, std::size_t limite, bool solo_llamada = false)
      : raiz_(raiz), limite_(limite), solo_llamada_(solo_llamada) {}

  bool null() { return valor(nullptr); }
  bool boolean(bool v) { return valor(v); }
  bool number_integer(Json::number_integer_t v) { return valor(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return valor(v); }
  bool number_float(Json::number_float_t v, const Cadena&) { return valor(v); }
  bool string(Cadena& v) { return valor(v); }
  bool binary(Json::binary_t& v) { return valor(std::move(v)); }

  bool start_object(std::size_t) { return abrir(Json::value_t::object); }
  bool start_array(std::size_t) { return abrir(Json::value_t::array); }
  bool end_object() { return cerrar(); }
  bool end_array() { return cerrar(); }

  bool key(Cadena& k) {
    if (abiertos_ == 1) en_args_ = k == "args";
    if (abiertos_ == 2) {
      clave_ = k;
      if (en_args_) argumento_ = k;
    }
    if (saltados_) return true;
    if (solo_llamada_ && abiertos_ == 1) {
      destino_ = k == "nombre" ? &nombre_ : en_args_ ? &args_ : nullptr;
      return true;
    }
    auto& objeto = pila_.back()->get_ref<Json::object_t&>();
    auto [i, nueva] = objeto.emplace(k, nullptr);
    // An argument's object (level 3) that already holds the key: a repeated one (the last value wins).
    if (!nueva && abiertos_ == 3 && en_args_) {
      auto& lista = repetidas_[argumento_];
      if (std::find(lista.begin(), lista.end(), k) == lista.end()) lista.push_back(k);
    }
    miembro_ = static_cast<std::size_t>(i - objeto.begin());
    return true;
  }

  template <class E>
  bool parse_error(std::size_t, const std::string&, const E&) {
    return false;
  }

  std::optional<std::string> profunda() { return std::move(profunda_); }
  Repetidas repetidas() { return std::move(repetidas_); }
  // Of a page call: whether the text was an object, and its last "nombre" and "args".
  bool objeto() const { return raiz_objeto_; }
  Json& nombre() { return nombre_; }
  Json& args() { return args_; }

 private:
  // Where the next value at `nivel` goes: the root, the end of the open array, or the member of the last
  // key; none for a member of a page call that is not read.
  Json* lugar(std::size_t nivel) {
    if (solo_llamada_ && nivel == 1) return destino_;
    if (pila_.empty()) return &raiz_;
    Json& padre = *pila_.back();
    if (padre.is_array()) {
      padre.get_ref<Json::array_t&>().emplace_back();
      return &padre.get_ref<Json::array_t&>().back();
    }
    return &(padre.get_ref<Json::object_t&>().begin() + static_cast<std::ptrdiff_t>(miembro_))->second;
  }

  template <class V>
  bool valor(V&& v) {
    if (saltados_ || (solo_llamada_ && abiertos_ == 0)) return true;
    if (Json* j = lugar(abiertos_)) *j = Json(std::forward<V>(v));
    return true;
  }

  bool abrir(Json::value_t tipo) {
    const std::size_t nivel = abiertos_++;
    if (nivel > limite_ && !profunda_) profunda_ = clave_;
    if (saltados_) return ++saltados_, true;
    if (nivel > limite_) {
      // Leave the member out: its key was already placed.
      if (!pila_.empty() && pila_.back()->is_object()) {
        auto& objeto = pila_.back()->get_ref<Json::object_t&>();
        objeto.erase(objeto.begin() + static_cast<std::ptrdiff_t>(miembro_));
      }
      return ++saltados_, true;
    }
    if (solo_llamada_ && nivel == 0) {
      raiz_objeto_ = tipo == Json::value_t::object;
      return true;
    }
    Json* j = lugar(nivel);
    if (!j) return ++saltados_, true;
    *j = Json(tipo);
    pila_.push_back(j);
    return true;
  }

  bool cerrar() {
    const std::size_t nivel = --abiertos_;
    if (saltados_) return --saltados_, true;
    if (solo_llamada_ && nivel == 0) return true;
    pila_.pop_back();
    return true;
  }

  Json& raiz_;
  const std::size_t limite_;
  const bool solo_llamada_;
  bool raiz_objeto_ = false;
  Json nombre_, args_;
  Json* destino_ = nullptr;  // of the last key of the call's own level
  std::vector<Json*> pila_;  // the containers being built
  std::size_t abiertos_ = 0;
  std::size_t saltados_ = 0;  // open containers that are not built
  std::size_t miembro_ = 0;   // in the open object, the member of the last key
  bool en_args_ = false;
  std::string clave_;      // the last key of level 2
  std::string argumento_;  // the last key of level 2 inside "args"
  std::optional<std::string> profunda_;
  Repetidas repetidas_;
};

}  // namespace

std::optional<std::string> argumento_profundo(const Json& args) {
  if (!args.is_object()) return std::nullopt;
  for (auto i = args.begin(); i != args.end(); ++i)
    if (demasiado_profundo(*i, 2)) return i.key();
  return std::nullopt;
}

Json leer_con_repetidas(std::string_view texto, Repetidas& repetidas) {
  Json j;
  Lector lector(j, SIZE_MAX);
  if (!Json::sax_parse(texto.begin(), texto.end(), &lector)) return Json(Json::value_t::discarded);
  repetidas = lector.repetidas();
  return j;
}

std::optional<MensajeDePagina> leer_mensaje(std::string_view texto) {
  Json nada;
  Lector lector(nada, kProfundidadMaxima, true);
  if (!Json::sax_parse(texto.begin(), texto.end(), &lector) || !lector.objeto() || !lector.nombre().is_string())
    return std::nullopt;
  return MensajeDePagina{.nombre = std::move(lector.nombre().get_ref<std::string&>()),
                         .args = lector.args().is_object() ? std::move(lector.args()) : Json::object(),
                         .profunda = lector.profunda(),
                         .repetidas = lector.repetidas()};
}

std::string sobre_de_respuesta(bool ok, const Json& valor) {
  std::string sobre = ok ? R"({"ok":true,"valor":)" : R"({"ok":false,"valor":)";
  // What the value's dump writes, written after the envelope's opening.
  nlohmann::detail::serializer<Json> s(nlohmann::detail::output_adapter<char>(sobre), ' ',
                                       Json::error_handler_t::replace);
  s.dump(valor, false, false, 0);
  sobre += '}';
  return sobre;
}

}  // namespace shell
