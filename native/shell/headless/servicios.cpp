// The shell services: other instances, deep links, the desktop's openers, appearance, system facts, keychain.
#include "headless.hpp"

namespace shell::headless {

void Aplicacion::simular_segunda_instancia(std::vector<std::string> args, std::string cwd) {
  asio::post(ejecutor(), [this, args = std::move(args), cwd = std::move(cwd)]() mutable {
    segundo_arranque(std::move(args), std::move(cwd));
  });
}

void Aplicacion::simular_enlace(const std::string& carga) {
  // The payload as the deep-link service writes it: a JSON array of URL texts, nothing after it but blanks.
  Json v = Json::parse(carga, nullptr, false);
  if (v.is_discarded() || !v.is_array()) return;
  std::vector<std::string> urls;
  for (const auto& u : v) {
    if (!u.is_string()) return;
    urls.push_back(u.get<std::string>());
  }
  recibir_enlaces(std::move(urls));
}

Res<> Aplicacion::hacer_abrir_url(const std::string& url) {
  anotar(Json{{"op", "abrir_url"}, {"url", url}});
  return fallo_simulado("abrir_url");
}

Res<> Aplicacion::hacer_mostrar_en_carpeta(const std::string& ruta) {
  anotar(Json{{"op", "mostrar_en_carpeta"}, {"ruta", ruta}});
  if (auto f = fallo_simulado("mostrar_en_carpeta"); !f) return f;
  // As the real file manager does: the path is resolved first, and a missing file fails.
  if (auto c = ruta_canonica(ruta); !c) return std::unexpected(c.error());
  return {};
}

Res<> Aplicacion::hacer_abrir_ruta(const std::string& ruta) {
  anotar(Json{{"op", "abrir_ruta"}, {"ruta", ruta}});
  return fallo_simulado("abrir_ruta");
}

Res<> Aplicacion::hacer_reiniciar() {
  anotar(Json{{"op", "reiniciar"}});
  return {};
}

void Aplicacion::hacer_tema(std::optional<Tema> tema) {
  std::lock_guard lock(ajustes_mutex_);
  tema_ = tema;
}

std::optional<Tema> Aplicacion::tema() const {
  std::lock_guard lock(ajustes_mutex_);
  return tema_;
}

std::optional<Json> Aplicacion::hacer_info_so(std::string_view dato) {
  if (dato == "plataforma" || dato == "tipo") return Json("linux");
  if (dato == "familia") return Json("unix");
  return std::nullopt;
}

// ---- the keychain

Llavero& Aplicacion::llavero() {
  std::lock_guard lock(ajustes_mutex_);
  return *llavero_;
}

void Aplicacion::usar_llavero(std::shared_ptr<Llavero> l) {
  std::lock_guard lock(ajustes_mutex_);
  llavero_ = std::move(l);
}

}  // namespace shell::headless
