// Events: delivered to the pages of the web views that listen to them and to native listeners.
#include "shell.hpp"

#include <cstdio>

namespace shell {

void App::notificar(const std::string& nombre, const std::string& carga) {
  std::vector<std::function<void(const std::string&)>> a_llamar;
  {
    std::lock_guard lock(oyentes_mutex_);
    auto [i, fin] = oyentes_.equal_range(nombre);
    for (; i != fin; ++i) a_llamar.push_back(i->second);
  }
  for (auto& f : a_llamar) f(carga);
}

namespace {
// The payload as JSON text; one that cannot be serialised (text that is not UTF-8) is reported on
// standard error and the event dropped.
std::optional<std::string> serializar(const std::string& nombre, const Json& carga) {
  try {
    return carga.dump();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "event %s dropped: %s\n", nombre.c_str(), e.what());
    return std::nullopt;
  }
}
}  // namespace

void App::emitir(const std::string& nombre, const Json& carga) {
  auto texto = serializar(nombre, carga);
  if (!texto) return;
  en_principal([this, nombre, t = *texto] { hacer_emitir(nombre, t, nullptr); });
  notificar(nombre, *texto);
}

void App::emitir_a(const std::string& etiqueta, const std::string& nombre, const Json& carga) {
  auto texto = serializar(nombre, carga);
  if (!texto) return;
  en_principal([this, nombre, t = std::move(*texto), etiqueta] { hacer_emitir(nombre, t, &etiqueta); });
}

bool App::suscribir(const std::string& vista, const std::string& evento, bool alta) {
  if (!hacer_existe_vista(vista)) return false;
  auto& s = suscripciones_[vista];
  if (alta)
    ++s[evento];
  else if (auto j = s.find(evento); j != s.end() && --j->second <= 0)
    s.erase(j);
  return true;
}

bool App::suscrita(const std::string& vista, const std::string& evento) const {
  auto i = suscripciones_.find(vista);
  return i != suscripciones_.end() && i->second.count(evento) > 0;
}

void App::escuchar(const std::string& nombre, std::function<void(const std::string&)> oyente) {
  std::lock_guard lock(oyentes_mutex_);
  oyentes_.emplace(nombre, std::move(oyente));
}

}  // namespace shell
