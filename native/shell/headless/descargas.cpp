// Downloads: where each one goes, asked of its web view's handlers, and how it ended.
#include "interno.hpp"

namespace shell::headless {

std::optional<std::pair<bool, std::string>> Aplicacion::simular_descarga(const std::string& etiqueta,
                                                                         const std::string& url,
                                                                         const std::string& destino,
                                                                         std::optional<uint64_t> id) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return std::nullopt;
  auto f = i->second.manejadores.descarga;
  PeticionDescarga p{.url = url, .destino = destino, .id = id ? *id : nueva_descarga()};
  // A web view without a download handler (the application's own pages) never saves a download.
  bool ok = f ? f(p) : false;
  if (ok) descargas_en_curso_[p.id] = {etiqueta, url};
  return std::make_pair(ok, p.destino);
}

bool Aplicacion::simular_fin_descarga(const std::string& etiqueta, const std::string& url,
                                      std::optional<std::string> ruta, bool ok, std::optional<uint64_t> id) {
  auto i = vistas_.find(etiqueta);
  if (i == vistas_.end()) return false;
  if (!id) {
    for (const auto& [n, d] : descargas_en_curso_)
      if (d.first == etiqueta && d.second == url) {
        id = n;
        break;
      }
  }
  if (!id) id = nueva_descarga();
  descargas_en_curso_.erase(*id);
  auto f = i->second.manejadores.fin_descarga;
  if (f) f(FinDescarga{.url = url, .ruta = std::move(ruta), .ok = ok, .id = *id});
  return true;
}

uint64_t Aplicacion::nueva_descarga() { return ++ultima_descarga_; }

}  // namespace shell::headless
