// Removing a test's home folder while WebKit's helper processes may still write into it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace prueba_casa {
// Removes `ruta` and everything under it; a file that a web process creates or deletes meanwhile makes
// one pass fail, so it tries again for up to two seconds and never throws.
inline void borrar(const std::string& ruta) {
  for (int intento = 0; intento < 40; ++intento) {
    std::error_code ec;
    std::filesystem::remove_all(ruta, ec);
    if (!ec && !std::filesystem::exists(ruta, ec)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
}  // namespace prueba_casa
