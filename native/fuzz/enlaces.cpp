// Deep links on arbitrary bytes: the reader, the in-app path check and the return-path split.
#include "acceso/enlaces.hpp"
#include "acceso/escaner.hpp"
#include "acceso/navegacion.hpp"
#include "nucleo/soporte.hpp"
#include "objetivo.hpp"

#include <string>

namespace {

// Matches C0 controls, DEL and C1 controls, plus anything soporte::es_espacio counts as a space.
bool control_o_espacio(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || kestrova::soporte::es_espacio(c); }

// Every rule of an in-app path, checked on its own.
bool cumple_las_reglas(std::string_view r) {
  // The path must start with exactly one slash, because a leading "//" begins an authority in URL
  // syntax. It may be at most 1000 bytes.
  if (r.empty() || r[0] != '/' || r.starts_with("//") || r.size() > 1000) return false;
  if (!kestrova::soporte::utf8_valido(r)) return false;
  for (char32_t c : kestrova::soporte::decodificar(r))
    if (control_o_espacio(c) || c == '#' || c == '@' || c == '\\') return false;
  std::string baja(r);
  for (char& c : baja) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The check runs on a lower-cased copy so that "%2E" and "%2e" are both caught. "%2e", "%2f" and
  // "%5c" are the percent-encoded dot, slash and backslash.
  for (const char* p : {"..", "%2e", "%2f", "%5c", "://"})
    if (baja.find(p) != std::string::npos) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
  namespace enlaces = kestrova::enlaces;
  const std::string_view t = fuzz::texto(datos, tamano);

  // This independent restatement of the rules must agree with ruta_valida on every input.
  EXIGIR(enlaces::ruta_valida(t) == cumple_las_reglas(t));

  const auto v = kestrova::escaner::partir_volver(t);
  if (v.fragmento) {
    // The split happens at the first '#', so ruta, '#' and fragmento together rebuild t. For
    // "/a#b", ruta is "/a" and fragmento is "b", giving 2 + 1 + 1 = 4 bytes.
    EXIGIR(v.ruta.size() + 1 + v.fragmento->size() == t.size());
    EXIGIR(v.ruta.find('#') == std::string_view::npos && t[v.ruta.size()] == '#');
  } else {
    EXIGIR(v.ruta == t && t.find('#') == std::string_view::npos);
  }

  const auto accion = enlaces::interpretar(t);
  // interpretar yields an action exactly when classification with no internal hosts gives DeLaApp.
  EXIGIR(accion.has_value() == (kestrova::navegacion::clasificar(t, {}) == kestrova::navegacion::Clase::DeLaApp));
  if (!accion) return 0;
  if (const auto* a = std::get_if<enlaces::Abrir>(&*accion)) {
    const auto& e = a->enlace;
    EXIGIR(!e.clave.empty() && e.clave.size() <= 40);
    // A key is 1 to 40 characters drawn from lowercase ASCII letters, digits, '_' and '-'.
    for (char c : e.clave) EXIGIR((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
    EXIGIR(!e.ruta || cumple_las_reglas(*e.ruta));
    (void)e.json().dump();  // the event's payload always serialises
  } else {
    const auto& s = std::get<enlaces::Escanear>(*accion);
    const auto partes = kestrova::escaner::partir_volver(s.volver);
    EXIGIR(cumple_las_reglas(partes.ruta));
    EXIGIR(!partes.fragmento || enlaces::fragmento_valido(*partes.fragmento));
    // The parameter is 1 to 20 bytes long and is never "error" or "cancelado".
    EXIGIR(!s.param.empty() && s.param.size() <= 20 && s.param != "error" && s.param != "cancelado");
    EXIGIR(s.formatos.size() <= 8);
  }
  return 0;
}
