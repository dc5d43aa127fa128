// The toolkit of command rows: a command is a row with its name, its mode, and a body that takes the caller
// (application handle and calling window) and the row's JSON arguments, decoded before it runs. Every module
// that answers commands includes this; the table of all rows lives in lib.
#pragma once

#include "nucleo/error.hpp"

#include <asio/awaitable.hpp>

#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace kestrova {

// What the shell supplies to a body besides its JSON arguments.
struct Llamador {
  shell::App& app;
  std::string ventana;
  std::string vista;
};

// ---- argument decoding: each type names what it expects and refuses anything else.

// The JSON reader's description of a value found where another was expected.
std::string descripcion_de_tipo(const Json& v);
inline std::string tipo_invalido(const Json& v, std::string_view esperado) {
  return "invalid type: " + descripcion_de_tipo(v) + ", expected " + std::string(esperado);
}

template <class T>
struct Decodificar;

template <>
struct Decodificar<std::string> {
  static std::expected<std::string, std::string> desde(const Json& v) {
    if (!v.is_string()) return std::unexpected(tipo_invalido(v, "a string"));
    return v.get<std::string>();
  }
};
template <>
struct Decodificar<bool> {
  static std::expected<bool, std::string> desde(const Json& v) {
    if (!v.is_boolean()) return std::unexpected(tipo_invalido(v, "a boolean"));
    return v.get<bool>();
  }
};
template <>
struct Decodificar<double> {
  static std::expected<double, std::string> desde(const Json& v) {
    if (!v.is_number()) return std::unexpected(tipo_invalido(v, "f64"));
    return v.get<double>();
  }
};
template <>
struct Decodificar<uint64_t> {
  static std::expected<uint64_t, std::string> desde(const Json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer()) {
      if (v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
      return std::unexpected("invalid value: integer `" + v.dump() + "`, expected u64");
    }
    return std::unexpected(tipo_invalido(v, "u64"));
  }
};
// Any JSON value, taken as it is (records with their own reading rules).
template <>
struct Decodificar<Json> {
  static std::expected<Json, std::string> desde(const Json& v) { return v; }
};
// A JSON object, taken as it is.
struct Objeto {
  Json valor;
};
template <>
struct Decodificar<Objeto> {
  static std::expected<Objeto, std::string> desde(const Json& v) {
    if (!v.is_object()) return std::unexpected(tipo_invalido(v, "a map"));
    return Objeto{v};
  }
};

// A required argument and an optional one (missing or null: none).
template <class T>
struct Arg {
  const char* clave;
  using Tipo = T;
};
template <class T>
struct Opc {
  const char* clave;
  using Tipo = std::optional<T>;
};

std::string error_de_argumento(std::string_view comando, std::string_view clave, std::string_view razon);
std::string falta_argumento(std::string_view comando, std::string_view clave);

// A type whose reading refuses a repeated key takes the keys that its object gave more than once.
template <class T>
std::expected<T, std::string> decodificar(const Json& v, const std::vector<std::string>& repetidas) {
  if constexpr (requires { Decodificar<T>::desde(v, repetidas); })
    return Decodificar<T>::desde(v, repetidas);
  else
    return Decodificar<T>::desde(v);
}

inline const std::vector<std::string>& repetidas_de(const shell::Repetidas& repetidas, const char* clave) {
  static const std::vector<std::string> ninguna;
  if (repetidas.empty()) return ninguna;  // the usual case: no key to make for the search
  auto i = repetidas.find(clave);
  return i == repetidas.end() ? ninguna : i->second;
}

template <class T>
std::expected<T, std::string> tomar(const Json& args, std::string_view comando, const Arg<T>& a,
                                    const shell::Repetidas& repetidas = {}) {
  auto i = args.is_object() ? args.find(a.clave) : args.end();
  if (!args.is_object() || i == args.end()) return std::unexpected(falta_argumento(comando, a.clave));
  auto r = decodificar<T>(*i, repetidas_de(repetidas, a.clave));
  if (!r) return std::unexpected(error_de_argumento(comando, a.clave, r.error()));
  return std::move(*r);
}
template <class T>
std::expected<std::optional<T>, std::string> tomar(const Json& args, std::string_view comando, const Opc<T>& a,
                                                   const shell::Repetidas& repetidas = {}) {
  if (!args.is_object()) return std::optional<T>{};
  auto i = args.find(a.clave);
  if (i == args.end() || i->is_null()) return std::optional<T>{};
  auto r = decodificar<T>(*i, repetidas_de(repetidas, a.clave));
  if (!r) return std::unexpected(error_de_argumento(comando, a.clave, r.error()));
  return std::optional<T>(std::move(*r));
}

// Decodes every argument of a row in order; the first failure is the bridge's text.
template <class... P>
std::expected<std::tuple<typename P::Tipo...>, std::string> tomar_todos(const Json& args, std::string_view comando,
                                                                        const std::tuple<P...>& ps,
                                                                        const shell::Repetidas& repetidas = {}) {
  std::optional<std::string> error;
  auto uno = [&](const auto& p) {
    using T = typename std::decay_t<decltype(p)>::Tipo;
    if (error) return T{};
    auto r = tomar(args, comando, p, repetidas);
    if (!r) {
      error = r.error();
      return T{};
    }
    return std::move(*r);
  };
  auto valores = std::apply([&](const auto&... p) { return std::tuple<typename P::Tipo...>{uno(p)...}; }, ps);
  if (error) return std::unexpected(*error);
  return valores;
}

// ---- answers

// A body's error: an AppError object, or (one command) a plain text.
inline Json valor_de_error(const AppError& e) { return e.objeto(); }
inline Json valor_de_error(const std::string& e) { return Json(e); }

template <class R>
void responder(const shell::Respondedor& r, R&& resultado) {
  if (resultado)
    r.ok(std::move(*resultado));
  else
    r.fallo(valor_de_error(resultado.error()));
}

// ---- rows

struct Fila {
  std::string nombre;
  bool asincrono = false;
  std::function<void(shell::App&, shell::Llamada&)> atender;
};

// A synchronous row: the body runs on the main thread inside the handler.
// Body: (Llamador&, args...) -> std::expected<Json, AppError | std::string>.
template <class Cuerpo, class... P>
Fila sincrono(std::string nombre, Cuerpo cuerpo, P... params) {
  auto ps = std::make_tuple(params...);
  return Fila{nombre, false, [nombre, cuerpo, ps](shell::App& app, shell::Llamada& ll) {
                auto valores = tomar_todos(ll.args, nombre, ps, ll.repetidas);
                if (!valores) {
                  ll.respondedor.fallo(Json(valores.error()));
                  return;
                }
                Llamador quien{app, ll.ventana, ll.vista};
                responder(ll.respondedor,
                          std::apply([&](auto&&... v) { return cuerpo(quien, std::move(v)...); }, std::move(*valores)));
              }};
}

namespace detalle {
// The task of one asynchronous call. Parameters by value: the frame owns them.
template <class Cuerpo, class Ps>
asio::awaitable<void> tarea_de_llamada(shell::App& app, shell::Llamada ll, std::string nombre, Cuerpo cuerpo, Ps ps) {
  auto valores = tomar_todos(ll.args, nombre, ps, ll.repetidas);
  if (!valores) {
    ll.respondedor.fallo(Json(valores.error()));
    co_return;
  }
  Llamador quien{app, ll.ventana, ll.vista};
  auto espera = std::apply([&](auto&&... v) { return cuerpo(quien, std::move(v)...); }, std::move(*valores));
  auto resultado = co_await std::move(espera);
  responder(ll.respondedor, std::move(resultado));
}
}  // namespace detalle

// An asynchronous row: the handler starts one runtime task that decodes, awaits the body and answers.
// Body: (Llamador, args...) -> asio::awaitable<std::expected<Json, AppError>>; it takes the caller by value.
template <class Cuerpo, class... P>
Fila asincrono(std::string nombre, Cuerpo cuerpo, P... params) {
  auto ps = std::make_tuple(params...);
  return Fila{nombre, true, [nombre, cuerpo, ps](shell::App& app, shell::Llamada& ll) {
                app.lanzar(detalle::tarea_de_llamada(app, std::move(ll), nombre, cuerpo, ps));
              }};
}

// ---- events (payload serialised once by the shell)
namespace eventos {
void producto_listo(shell::App& app, const std::string& clave);
void descarga_terminada(shell::App& app, const Json& aviso);
void abrir_producto(shell::App& app, const Json& enlace);
void cuenta_eliminada(shell::App& app);
void sesion_caducada(shell::App& app);
}  // namespace eventos

}  // namespace kestrova
