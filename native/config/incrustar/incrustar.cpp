// Build-time tool: compiles the front-end files into a C++ source. Each file is stored brotli-compressed
// with its content type and size; scripts also carry the SHA-256 hash source that the page policy lists.
//
//   kestrova-incrustar SALIDA.cpp RAIZ RUTA...   (each RUTA relative to RAIZ)
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "kestrova-incrustar: cannot read %s\n", ruta.c_str());
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string comprimir(const std::string& datos) {
  std::string salida(BrotliEncoderMaxCompressedSize(datos.size()) + 64, '\0');
  std::size_t n = salida.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, datos.size(),
                             reinterpret_cast<const uint8_t*>(datos.data()), &n,
                             reinterpret_cast<uint8_t*>(salida.data()))) {
    std::fprintf(stderr, "kestrova-incrustar: brotli failed\n");
    std::exit(1);
  }
  salida.resize(n);
  return salida;
}

// "'sha256-…'" over the file's bytes.
std::string fuente_hash(const std::string& datos) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(datos.data(), datos.size(), digest, &n, EVP_sha256(), nullptr);
  std::string b64(4 * ((n + 2) / 3) + 1, '\0');
  int m = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(n));
  b64.resize(static_cast<std::size_t>(m));
  return "'sha256-" + b64 + "'";
}

std::string extension(std::string_view ruta) {
  auto barra = ruta.rfind('/');
  auto punto = ruta.rfind('.');
  if (punto == std::string_view::npos || (barra != std::string_view::npos && punto < barra)) return "";
  std::string e(ruta.substr(punto + 1));
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

std::string tipo_de(const std::string& ext) {
  static const std::pair<const char*, const char*> tabla[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"gif", "image/gif"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"wasm", "application/wasm"},
  };
  for (const auto& [e, t] : tabla)
    if (ext == e) return t;
  return "application/octet-stream";
}

// A C++ string literal of any bytes (octal escapes, so no escape runs into the next character).
void literal(std::ostream& o, std::string_view datos) {
  o << '"';
  std::size_t col = 0;
  for (unsigned char c : datos) {
    if (col >= 100) {
      o << "\"\n\"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      o << static_cast<char>(c);
      ++col;
    } else {
      char b[5];
      std::snprintf(b, sizeof b, "\\%03o", c);
      o << b;
      col += 4;
    }
  }
  o << '"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kestrova-incrustar OUT.cpp ROOT PATH...\n");
    return 2;
  }
  const std::string salida = argv[1];
  const std::string raiz = argv[2];
  std::vector<std::string> rutas(argv + 3, argv + argc);
  std::sort(rutas.begin(), rutas.end());

  std::ostringstream o;
  o << "// Generated at build time from the front-end files. Do not edit.\n"
       "#include \"config/configuracion.hpp\"\n\n"
       "namespace kestrova::config {\nnamespace {\n";
  std::ostringstream filas;
  std::size_t i = 0;
  for (const auto& r : rutas) {
    const std::string datos = leer(raiz + "/" + r);
    const std::string br = comprimir(datos);
    const std::string ext = extension(r);
    const bool script = ext == "js" || ext == "mjs";
    o << "constexpr char d" << i << "[] = ";
    literal(o, br);
    o << ";\n";
    filas << "    {";
    literal(filas, "/" + r);
    filas << ", \"" << tipo_de(ext) << "\", std::string_view(d" << i << ", sizeof d" << i << " - 1), " << datos.size()
          << ", \"" << (script ? fuente_hash(datos) : std::string()) << "\"},\n";
    ++i;
  }
  o << "}  // namespace\n\n";
  if (rutas.empty()) {
    o << "std::span<const shell::Recurso> recursos_incrustados() { return {}; }\n";
  } else {
    o << "std::span<const shell::Recurso> recursos_incrustados() {\n"
         "  static const shell::Recurso tabla[] = {\n"
      << filas.str()
      << "  };\n"
         "  return tabla;\n}\n";
  }
  o << "\n}  // namespace kestrova::config\n";

  // Written only when it changed, so an unchanged front-end rebuilds nothing.
  const std::string texto = o.str();
  {
    std::ifstream antes(salida, std::ios::binary);
    if (antes && std::string(std::istreambuf_iterator<char>(antes), {}) == texto) return 0;
  }
  std::ofstream f(salida, std::ios::binary | std::ios::trunc);
  f << texto;
  return f ? 0 : 1;
}
