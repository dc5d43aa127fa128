// The panel's base URL: the environment's KESTROVA_PANEL_URL when acceptable, else the build's default.
#pragma once

#include <string>
#include <string_view>

namespace kestrova::panel {

// The build's default base URL.
std::string_view predeterminada();

// The base URL without any trailing "/", read from the environment on every call. Never fails.
std::string url();

}  // namespace kestrova::panel
