// The return path of a scan link.
#pragma once

#include <optional>
#include <string_view>

namespace kestrova::escaner {

// A return path split at its first "#": the in-app path and, when there was a "#", the fragment after it.
struct Volver {
  std::string_view ruta;
  std::optional<std::string_view> fragmento;
};
Volver partir_volver(std::string_view volver);

}  // namespace kestrova::escaner
