/*
 * Builds the message a second launch sends to the running instance and reads it back on arrival: a
 * compact JSON object with the argument list and the working folder, refused when it grows past
 * kMaximoMensajeDeInstancia bytes.
 */
#include "instancia.hpp"

namespace shell {

Res<std::string> mensaje_de_instancia(const std::vector<std::string>& args, const std::string& cwd) {
  // Compact output with no indentation, and invalid UTF-8 in an argument is replaced instead of
  // throwing, so only length can make this fail.
  std::string m = Json{{"args", args}, {"cwd", cwd}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (m.size() > kMaximoMensajeDeInstancia)
    return std::unexpected(Error{"the arguments are too long to hand to the running instance (" +
                                 std::to_string(m.size()) + " bytes, at most " +
                                 std::to_string(kMaximoMensajeDeInstancia) + ")"});
  return m;
}

std::optional<Llegada> leer_mensaje_de_instancia(std::string_view texto) {
  Json m = Json::parse(texto, nullptr, false);
  // Only a missing or non-array "args" rejects the message; string entries are kept, other entries
  // are dropped, and an absent or non-string "cwd" leaves it empty.
  if (m.is_discarded() || !m.is_object() || !m.contains("args") || !m["args"].is_array()) return std::nullopt;
  Llegada r;
  for (const auto& a : m["args"])
    if (a.is_string()) r.args.push_back(a.get<std::string>());
  if (auto c = m.find("cwd"); c != m.end() && c->is_string()) r.cwd = c->get<std::string>();
  return r;
}

}  // namespace shell
