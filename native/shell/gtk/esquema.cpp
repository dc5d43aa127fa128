/*
 * Answers app-scheme requests from the compiled-in resources and builds the
 * Content-Security-Policy sent with each answer. The constructor indexes the context's resources
 * by path; the map holds pointers into contexto.recursos, which must outlive the Esquema. It also
 * adds every resource's sha256 source to the policy's script-src. servir parses the URL, keeps
 * only host localhost, and decodes the path. It then either Brotli-decompresses the matching
 * resource or falls back to index.html for client routes.
 */
#include "esquema.hpp"

#include <brotli/decode.h>
#include <glib.h>

namespace shell::gtk {

// Directives are trimmed of spaces and rejoined with "; ". Every script-src gets the sources
// appended, and one is added when none exists. With "default-src 'self'; script-src 'self'" and
// {h1}, the result is "default-src 'self'; script-src 'self' h1"; an empty policy gives
// "script-src 'self' h1".
std::string politica_con_hashes(std::string_view politica, const std::vector<std::string>& fuentes) {
  std::string extra;
  for (const auto& f : fuentes) extra += " " + f;
  std::string r;
  bool puesta = false;
  std::size_t inicio = 0;
  // The `<=` runs one pass for the last segment even without a trailing ';'.
  while (inicio <= politica.size()) {
    std::size_t fin = politica.find(';', inicio);
    if (fin == std::string_view::npos) fin = politica.size();
    std::string_view dir = politica.substr(inicio, fin - inicio);
    while (!dir.empty() && dir.front() == ' ') dir.remove_prefix(1);
    while (!dir.empty() && dir.back() == ' ') dir.remove_suffix(1);
    if (!dir.empty()) {
      if (!r.empty()) r += "; ";
      r += dir;
      if (dir == "script-src" || dir.starts_with("script-src ")) {
        r += extra;
        puesta = true;
      }
    }
    inicio = fin + 1;
  }
  if (!puesta) r += std::string(r.empty() ? "" : "; ") + "script-src 'self'" + extra;
  return r;
}

Esquema::Esquema(const Contexto& contexto) {
  std::vector<std::string> hashes;
  for (const auto& r : contexto.recursos) {
    recursos_.emplace(std::string(r.ruta), &r);
    if (!r.sha256.empty()) hashes.emplace_back(r.sha256);
  }
  politica_ = politica_con_hashes(contexto.csp, hashes);
}

// The body is sized to the declared length. A decode that fails or fills a different number of
// bytes gives a 500 with an empty body.
RespuestaApp Esquema::archivo(const Recurso& r) const {
  RespuestaApp a{
      .estado = 200, .tipo = std::string(r.tipo), .cuerpo = std::string(r.tamano, '\0'), .politica = politica_};
  std::size_t n = r.tamano;
  auto res = BrotliDecoderDecompress(r.brotli.size(), reinterpret_cast<const uint8_t*>(r.brotli.data()), &n,
                                     reinterpret_cast<uint8_t*>(a.cuerpo.data()));
  if (res != BROTLI_DECODER_RESULT_SUCCESS || n != r.tamano) {
    return RespuestaApp{.estado = 500, .tipo = "text/plain; charset=utf-8", .cuerpo = "", .politica = politica_};
  }
  return a;
}

RespuestaApp Esquema::servir(std::string_view url) const {
  const RespuestaApp no_hay{
      .estado = 404, .tipo = "text/plain; charset=utf-8", .cuerpo = "Not Found", .politica = politica_};
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return no_hay;
  const char* host = g_uri_get_host(uri);
  const bool local = host && g_ascii_strcasecmp(host, "localhost") == 0;
  // Keeping "/" escaped makes an encoded slash fail to decode, so it cannot add path segments.
  char* decodificada = g_uri_unescape_string(g_uri_get_path(uri), "/");
  g_uri_unref(uri);
  if (!decodificada) return no_hay;  // an escaped "/" or NUL
  std::string ruta = decodificada;
  g_free(decodificada);
  if (!local || (!ruta.empty() && ruta[0] != '/')) return no_hay;
  if (ruta.empty() || ruta == "/") ruta = "/index.html";
  if (auto i = recursos_.find(ruta); i != recursos_.end()) return archivo(*i->second);
  // A path whose last segment names a file is a missing file; any other is a route of the page.
  const std::string_view ultimo = std::string_view(ruta).substr(ruta.rfind('/') + 1);
  if (ultimo.find('.') != std::string_view::npos) return no_hay;
  if (auto i = recursos_.find("/index.html"); i != recursos_.end()) return archivo(*i->second);
  return no_hay;
}

}  // namespace shell::gtk
