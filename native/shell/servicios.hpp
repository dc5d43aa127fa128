// The shell services a builder may turn on, and the schemes pages may open with the system.
#pragma once

#include <string_view>

namespace shell {

enum class Servicio { InstanciaUnica, Actualizador, Proceso, Abridor, InfoSo, Enlaces };
std::string_view nombre_de_servicio(Servicio s);

// The schemes that pages may open with the system: mailto:, tel:, http://, https:// (any case).
bool url_abrible(std::string_view url);

}  // namespace shell
