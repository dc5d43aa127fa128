/*
 * Derives the views of an AppError that leave the process: the kind name, the Spanish display text
 * and the {"kind", "message"} object sent to pages, which the header's equality also compares.
 * `tipo` indexes a table by the variant's alternative index, so that table must list the kinds in
 * exactly the order of `Variante`. `mensaje` visits the variant with one lambda per alternative.
 * The `panel` factory is the one constructor with logic: it cuts long bodies before they are
 * stored.
 */
#include "nucleo/error.hpp"

namespace kestrova {

namespace {
// Joins the lambdas given to it into one overload set for `std::visit`; the deduction guide below
// lets `Casos{...}` take its types from the lambdas.
template <class... F>
struct Casos : F... {
  using F::operator()...;
};
template <class... F>
Casos(F...) -> Casos<F...>;
}  // namespace

AppError AppError::panel(uint16_t codigo, std::string cuerpo) {
  // Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so the count
  // rises only at each character's first byte. When character 1001 starts at byte i, the body is
  // cut at i, keeping 1000 whole characters and never splitting one. With 1001 ASCII bytes it is
  // cut at i = 1000; a body of exactly 1000 characters stays unchanged.
  std::size_t caracteres = 0;
  for (std::size_t i = 0; i < cuerpo.size(); ++i) {
    if ((static_cast<unsigned char>(cuerpo[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (++caracteres > kCuerpoMaximo) {
      cuerpo.resize(i);
      cuerpo += "…";
      break;
    }
  }
  return AppError(Variante(Panel{codigo, std::move(cuerpo)}));
}

std::string_view AppError::tipo() const {
  // Same order as `Variante`: index 0 (Unauthorized) gives "unauthorized" and index 6 (Timeout)
  // gives "timeout".
  static constexpr std::string_view tipos[] = {"unauthorized",     "panel",   "red",    "cancelado", "bloqueada",
                                               "sin_verificacion", "timeout", "interno"};
  return tipos[v_.index()];
}

std::string AppError::mensaje() const {
  return std::visit(
      Casos{
          [](const Unauthorized&) -> std::string { return "hace falta volver a entrar"; },
          [](const Panel& p) -> std::string {
            // For example, code 503 with body "down" gives "el panel respondió 503: down".
            return "el panel respondió " + std::to_string(p.codigo_http) + ": " + p.cuerpo_http;
          },
          [](const Red& r) -> std::string { return "no se pudo llegar al panel: " + r.texto; },
          [](const Cancelado&) -> std::string { return "la persona canceló en el navegador"; },
          [](const Bloqueada&) -> std::string { return "la app está bloqueada"; },
          [](const SinVerificacion&) -> std::string {
            return "este dispositivo no tiene verificación (huella, cara o PIN) disponible";
          },
          [](const Timeout& t) -> std::string { return "se agotó la espera tras " + std::to_string(t.ms) + " ms"; },
          [](const Interno& i) -> std::string { return "error interno: " + i.texto; },
      },
      v_);
}

Json AppError::objeto() const {
  Json o = Json::object();
  o["kind"] = std::string(tipo());
  o["message"] = mensaje();
  return o;
}

}  // namespace kestrova
