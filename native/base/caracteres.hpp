// Control characters: U+0000–U+001F and U+007F–U+009F.
#pragma once

#include <string_view>

namespace base {

constexpr bool es_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

// Whether UTF-8 text holds a control character (C1 controls are the pairs "\xc2\x80"–"\xc2\x9f").
constexpr bool tiene_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 && es_control(c)) return true;
    if (c == 0xc2 && i + 1 < s.size() && es_control(static_cast<unsigned char>(s[i + 1]))) return true;
  }
  return false;
}

}  // namespace base
