// ASCII case rules for protocol text (schemes, hosts, header names): only A–Z fold, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace base::ascii {

constexpr char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string minusculas(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = minuscula(c);
  return r;
}

constexpr bool iguales_sin_mayusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  return true;
}

constexpr bool empieza_sin_mayusculas(std::string_view s, std::string_view prefijo) {
  return s.size() >= prefijo.size() && iguales_sin_mayusculas(s.substr(0, prefijo.size()), prefijo);
}

}  // namespace base::ascii
