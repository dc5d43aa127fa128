// The yardstick of native/bench/tuberia.py: the same work on each line as the driver's bridge call minus the
// bridge, i.e. read a JSON line, parse it, and answer its "id" with a null result as a JSON line.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>

int main() {
  std::ios::sync_with_stdio(false);
  std::string linea;
  while (std::getline(std::cin, linea)) {
    nlohmann::ordered_json o = nlohmann::ordered_json::parse(linea, nullptr, false);
    nlohmann::ordered_json r = {{"id", o.is_object() && o.contains("id") ? o["id"] : nullptr}, {"ok", nullptr}};
    const std::string salida = r.dump() + "\n";
    std::fwrite(salida.data(), 1, salida.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
