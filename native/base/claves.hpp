// The keys of a map, in the map's order.
#pragma once

#include <vector>

namespace base {

template <class Mapa>
std::vector<typename Mapa::key_type> claves(const Mapa& m) {
  std::vector<typename Mapa::key_type> r;
  r.reserve(m.size());
  for (const auto& [k, v] : m) r.push_back(k);
  return r;
}

}  // namespace base
