// The process's trusted authorities for libcurl and the loopback-only rule of the test authority.
#include "shell/confianza.hpp"

#include "base/url.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace shell {

// Returns the variable's text exactly as set. Nothing here checks that the file exists or can be
// read; leer_raices checks that when it builds the roots.
std::optional<std::string> autoridad_de_prueba() {
  const char* f = std::getenv("KESTROVA_CA_DE_PRUEBA");
  if (!f || !*f) return std::nullopt;
  return std::string(f);
}

std::optional<std::string> autoridad_de_prueba_para(std::string_view url) {
  auto u = base::url::analizar(url);
  if (!u || (u->esquema != "https" && u->esquema != "http")) return std::nullopt;
  if (u->host != "127.0.0.1" && u->host != "[::1]" && u->host != "localhost") return std::nullopt;
  return autoridad_de_prueba();
}

namespace {

// Appends to destino rather than replacing it, so successive calls build one PEM bundle. A missing
// final newline is added so the next file's BEGIN line starts on its own line. Returns false only
// when the file cannot be opened.
bool leer(const std::string& ruta, std::string& destino) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  destino += s.str();
  if (!destino.empty() && destino.back() != '\n') destino += '\n';
  return true;
}

// libcurl's own roots file, as it was built.
std::string archivo_de_curl() {
  // Stays empty when no handle can be made or libcurl reports no built-in CA file.
  std::string ruta;
  if (CURL* c = curl_easy_init()) {
    char* r = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CAINFO, &r) == CURLE_OK && r) ruta = r;
    curl_easy_cleanup(c);
  }
  return ruta;
}

}  // namespace

std::optional<Raices> leer_raices(std::string* error) {
  Raices r;
  auto fallo = [&](const char* variable, const std::string& ruta) -> std::optional<Raices> {
    if (error) *error = std::string(variable) + ": " + ruta + ": " + std::strerror(errno);
    return std::nullopt;
  };
  // SSL_CERT_FILE is only opened here to prove it is readable. Its text is read only when a test
  // authority needs a merged bundle.
  if (const char* f = std::getenv("SSL_CERT_FILE"); f && *f) {
    if (!std::ifstream(f)) return fallo("SSL_CERT_FILE", f);
    r.archivo = f;
  }
  if (auto prueba = autoridad_de_prueba()) {
    std::string pem;
    // A missing system file only leaves the system's roots folder.
    const std::string base = r.archivo ? *r.archivo : archivo_de_curl();
    // Only an unreadable SSL_CERT_FILE is an error. An unreadable libcurl file is skipped, leaving
    // pem with the test authority alone.
    if (!base.empty() && !leer(base, pem) && r.archivo) return fallo("SSL_CERT_FILE", base);
    if (!leer(*prueba, pem)) return fallo("KESTROVA_CA_DE_PRUEBA", *prueba);
    r.pem = std::move(pem);
  }
  return r;
}

void aplicar_raices(void* curl, const Raices& raices) {
  auto* c = static_cast<CURL*>(curl);
  if (raices.pem) {
    // CURL_BLOB_NOCOPY makes libcurl use the string's bytes in place instead of a copy.
    curl_blob b{const_cast<char*>(raices.pem->data()), raices.pem->size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &b);
  } else if (raices.archivo) {
    curl_easy_setopt(c, CURLOPT_CAINFO, raices.archivo->c_str());
  }
  // CAPATH is cleared only when SSL_CERT_FILE is set, so that file replaces the system folder.
  // With just a test authority, the folder stays.
  if (raices.archivo) curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
}

}  // namespace shell
