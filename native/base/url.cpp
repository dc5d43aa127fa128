/*
 * Turns URL text into normalised `Url` values through GLib's GUri parser, and supplies
 * form-encoding helpers that work on plain strings. Both `analizar` and `unir` end in
 * `desde_guri`, which reads the parsed parts, lower-cases the scheme (and the host for schemes
 * with a default port), brackets IPv6 hosts, drops a default port and then rebuilds `texto` from
 * those parts. `unir` resolves against the base's serialised text, not its fields. The percent and
 * form functions keep no state.
 */
#include "url.hpp"

#include "ascii.hpp"

#include <glib.h>

#include <memory>

namespace base::url {

namespace {

// Deleter for `UriPtr`, so the GUri reference is dropped on every return path, the early failures
// included.
struct LiberarUri {
  void operator()(GUri* u) const { g_uri_unref(u); }
};
using UriPtr = std::unique_ptr<GUri, LiberarUri>;

// ENCODED keeps percent-escapes in each part as written, which is why every text field of `Url` is
// encoded; RELAXED lets GLib accept some malformed input.
constexpr GUriFlags kBanderas = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED);

// Also decides which schemes count as special in `desde_guri`: any scheme listed here, so "ftp" is
// lower-cased and gets a "/" path too.
int puerto_por_defecto(std::string_view esquema) {
  if (esquema == "http" || esquema == "ws") return 80;
  if (esquema == "https" || esquema == "wss") return 443;
  if (esquema == "ftp") return 21;
  return -1;
}

using ascii::minusculas;

// GLib getters give NULL for an absent part; that becomes an empty string.
std::string texto_de(const char* p) { return p ? std::string(p) : std::string(); }

std::optional<Url> desde_guri(GUri* u) {
  Url r;
  r.esquema = minusculas(texto_de(g_uri_get_scheme(u)));
  if (r.esquema.empty()) return std::nullopt;
  r.usuario = texto_de(g_uri_get_userinfo(u));
  r.host = texto_de(g_uri_get_host(u));
  for (char c : r.host)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return std::nullopt;
  const bool especial = puerto_por_defecto(r.esquema) != -1;
  if (especial) r.host = minusculas(r.host);
  // An IPv6 address is written in brackets wherever the host is written.
  if (r.host.find(':') != std::string::npos) r.host = "[" + r.host + "]";
  if ((r.esquema == "http" || r.esquema == "https") && r.host.empty()) return std::nullopt;
  r.puerto = g_uri_get_port(u);
  if (r.puerto == puerto_por_defecto(r.esquema)) r.puerto = -1;
  r.ruta = texto_de(g_uri_get_path(u));
  if (especial && r.ruta.empty()) r.ruta = "/";
  if (const char* q = g_uri_get_query(u)) r.consulta = q;
  if (const char* f = g_uri_get_fragment(u)) r.fragmento = f;

  // Serialise from the parts so that the normalised host and port are what the text says.
  std::string t = r.esquema + ":";
  // Tested on the raw pointer, not on `r.host`, so an authority that is present but empty still
  // writes "//".
  const bool con_autoridad = g_uri_get_host(u) != nullptr;
  if (con_autoridad) {
    t += "//";
    if (!r.usuario.empty()) t += r.usuario + "@";
    t += r.host;
    if (r.puerto != -1) t += ":" + std::to_string(r.puerto);
  } else if (r.ruta.starts_with("//")) {
    // Without "/." such a path would read back as a host.
    t += "/.";
  }
  t += r.ruta;
  if (r.consulta) t += "?" + *r.consulta;
  if (r.fragmento) t += "#" + *r.fragmento;
  r.texto = std::move(t);
  return r;
}

}  // namespace

std::string Url::origen() const {
  if (host.empty()) return {};
  std::string o = esquema + "://" + host;
  if (puerto != -1) o += ":" + std::to_string(puerto);
  return o;
}

std::optional<Url> analizar(std::string_view texto) {
  const std::string t(texto);
  // `c_str()` would stop at an embedded NUL and silently parse only the text before it.
  if (t.find('\0') != std::string::npos) return std::nullopt;
  UriPtr u(g_uri_parse(t.c_str(), kBanderas, nullptr));
  if (!u) return std::nullopt;
  return desde_guri(u.get());
}

std::optional<Url> unir(const Url& base, std::string_view relativa) {
  const std::string r(relativa);
  // `Url` holds no GUri, so the base is reparsed from its normalised text each time.
  UriPtr b(g_uri_parse(base.texto.c_str(), kBanderas, nullptr));
  if (!b) return std::nullopt;
  UriPtr u(g_uri_parse_relative(b.get(), r.c_str(), kBanderas, nullptr));
  if (!u) return std::nullopt;
  return desde_guri(u.get());
}

std::string decodificar_porcentajes(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Needs two characters after '%': for "%41" (size 3) at i = 0, 2 < 3 holds and 'A' is written;
    // a '%' too near the end, or followed by non-hex as in "%zz", is copied unchanged.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int a = hex(s[i + 1]), b = hex(s[i + 2]);
      if (a >= 0 && b >= 0) {
        r.push_back(static_cast<char>(a * 16 + b));
        i += 2;
        continue;
      }
    }
    r.push_back(s[i]);
  }
  return r;
}

Pares pares(std::string_view consulta) {
  Pares r;
  std::size_t i = 0;
  // `<=` lets the last piece, after the final '&', be read; each pass ends with i = fin + 1, so
  // the loop stops once fin reaches the end. Empty pieces are skipped: "a=1&&b" gives ("a","1")
  // and ("b","").
  while (i <= consulta.size()) {
    std::size_t fin = consulta.find('&', i);
    if (fin == std::string_view::npos) fin = consulta.size();
    std::string_view trozo = consulta.substr(i, fin - i);
    if (!trozo.empty()) {
      std::size_t igual = trozo.find('=');
      std::string nombre(trozo.substr(0, igual));
      std::string valor(igual == std::string_view::npos ? std::string_view() : trozo.substr(igual + 1));
      // '+' becomes a space before percent-decoding, so "%2B" still decodes to a literal '+'.
      for (char& c : nombre)
        if (c == '+') c = ' ';
      for (char& c : valor)
        if (c == '+') c = ' ';
      r.emplace_back(decodificar_porcentajes(nombre), decodificar_porcentajes(valor));
    }
    i = fin + 1;
  }
  return r;
}

std::string codificar_componente(std::string_view texto) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  // Read as unsigned so `c >> 4` stays within 0–15 for bytes above 0x7F: "é" (UTF-8 C3 A9) becomes
  // "%C3%A9".
  for (unsigned char c : texto) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      r.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      r.push_back('+');
    } else {
      r.push_back('%');
      r.push_back(hex[c >> 4]);
      r.push_back(hex[c & 15]);
    }
  }
  return r;
}

std::string codificar_formulario(const Pares& pares) {
  std::string r;
  for (const auto& [k, v] : pares) {
    // The '&' goes only between pairs, and '=' is written even for an empty value:
    // {("a",""),("b","c")} gives "a=&b=c".
    if (!r.empty()) r.push_back('&');
    r += codificar_componente(k);
    r.push_back('=');
    r += codificar_componente(v);
  }
  return r;
}

std::optional<std::string> host_normalizado(std::string_view host) {
  const std::string h(host);
  if (h.empty() || h.find('\0') != std::string::npos) return std::nullopt;
  // GLib answers NULL when the text is not a valid host name, otherwise a newly allocated string;
  // it is copied into `r` before `g_free`.
  char* ascii = g_hostname_to_ascii(h.c_str());
  if (!ascii) return std::nullopt;
  std::string r = minusculas(ascii);
  g_free(ascii);
  return r;
}

}  // namespace base::url
