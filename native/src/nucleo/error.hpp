// AppError: the one error of every fallible command, with its kind and its Spanish text.
#pragma once

#include "shell/shell.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

namespace kestrova {

using Json = shell::Json;

class AppError {
 public:
  struct Unauthorized {};
  struct Panel {
    uint16_t codigo_http;
    std::string cuerpo_http;
  };
  struct Red {
    std::string texto;
  };
  struct Cancelado {};
  struct Bloqueada {};
  struct SinVerificacion {};
  struct Timeout {
    uint64_t ms;
  };
  struct Interno {
    std::string texto;
  };
  using Variante = std::variant<Unauthorized, Panel, Red, Cancelado, Bloqueada, SinVerificacion, Timeout, Interno>;

  AppError(Variante v) : v_(std::move(v)) {}

  // The most characters of a panel's body that a "panel" error keeps; a longer body is cut there and
  // ends in "…".
  static constexpr std::size_t kCuerpoMaximo = 1000;

  static AppError unauthorized();
  static AppError panel(uint16_t codigo, std::string cuerpo);
  static AppError red(std::string texto);
  static AppError cancelado();
  static AppError bloqueada();
  static AppError sin_verificacion();
  static AppError timeout(uint64_t ms);
  static AppError interno(std::string texto);
  // A failed shell operation, carrying the shell's own text.
  static AppError de_shell(const shell::Error& e);
  // A JSON reading error, carrying the reader's own description.
  static AppError de_json(const std::exception& e);

  const Variante& variante() const { return v_; }
  template <class T>
  bool es() const {
    return std::holds_alternative<T>(v_);
  }

  // "unauthorized", "panel", …
  std::string_view tipo() const;
  // The display text.
  std::string mensaje() const;
  // {"kind": …, "message": …}, in that order.
  Json objeto() const;

  bool operator==(const AppError& otro) const { return objeto() == otro.objeto(); }

 private:
  Variante v_;
};

inline AppError AppError::unauthorized() { return AppError(Variante(Unauthorized{})); }
inline AppError AppError::red(std::string texto) { return AppError(Variante(Red{std::move(texto)})); }
inline AppError AppError::cancelado() { return AppError(Variante(Cancelado{})); }
inline AppError AppError::bloqueada() { return AppError(Variante(Bloqueada{})); }
inline AppError AppError::sin_verificacion() { return AppError(Variante(SinVerificacion{})); }
inline AppError AppError::timeout(uint64_t ms) { return AppError(Variante(Timeout{ms})); }
inline AppError AppError::interno(std::string texto) { return AppError(Variante(Interno{std::move(texto)})); }
inline AppError AppError::de_shell(const shell::Error& e) { return interno(e.texto); }
inline AppError AppError::de_json(const std::exception& e) { return interno(e.what()); }

template <class T>
using Resultado = std::expected<T, AppError>;

inline std::unexpected<AppError> fallo(AppError e) { return std::unexpected<AppError>(std::move(e)); }

}  // namespace kestrova
