// kestrova-panel-de-prueba: plays the panel over HTTPS on 127.0.0.1 for whole-application tests and for
// trying the application without the real panel. See README.md ("Trying the application against the test panel").
#include "panel_de_prueba.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using prueba::Guion;
using prueba::PeticionRecibida;

namespace {

// Printed to standard error when an option is unknown or its value is missing; main exits with 0
// only for --ayuda or -h, and with 2 otherwise.
const char* kUso =
    "uso: kestrova-panel-de-prueba [--guion ARCHIVO.json] [--puerto N] [--certificados CARPETA]\n"
    "                              [--email TEXTO] [--nombre TEXTO] [--expira SEGUNDOS]\n";

// Makes base64url without padding. The buffer holds 4 characters for each started group of 3
// bytes, plus the NUL that EVP_EncodeBlock writes. For example, 32 bytes give 4*11+1 = 45; EVP
// returns 44, the resize drops the NUL, and one '=' is then stripped, leaving 43 characters.
std::string base64url(const unsigned char* datos, std::size_t n) {
  std::string b(4 * ((n + 2) / 3) + 1, '\0');
  int l = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b.data()), datos, static_cast<int>(n));
  b.resize(static_cast<std::size_t>(l));
  while (!b.empty() && b.back() == '=') b.pop_back();
  // Turns the standard alphabet into the URL-safe one: '+' becomes '-', '/' becomes '_', and every
  // other character stays as it is.
  for (char& c : b) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return b;
}
std::string base64url(std::string_view s) {
  return base64url(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Random token: n bytes from RAND_bytes, encoded. The default 24 bytes make exactly 32 characters,
// with no padding to strip. It is used for codes, access and refresh tokens, tickets and session
// cookies.
std::string aleatorio(std::size_t n = 24) {
  std::string b(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), static_cast<int>(n));
  return base64url(b);
}

// PKCE S256 challenge, the base64url of the verifier's SHA-256 (43 characters). The token exchange
// compares it with the challenge stored at authorization.
std::string reto_s256(std::string_view verificador) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verificador.data()), verificador.size(), d);
  return base64url(d, sizeof d);
}

// Escapes &, <, > and " for HTML text and double-quoted attributes; single quotes pass through
// unchanged.
std::string html_escapado(std::string_view s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r.push_back(c);
    }
  }
  return r;
}

// The title is escaped and used for both the title and the h1, but cuerpo is inserted raw, so
// callers escape any value they put into it.
Guion pagina(std::string titulo, std::string cuerpo, int estado = 200) {
  return Guion::texto("<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>" + html_escapado(titulo) +
                          "</title></head><body><h1>" + html_escapado(titulo) + "</h1>" + cuerpo + "</body></html>",
                      estado, "text/html; charset=utf-8");
}

// A 302 with a Location header, followed by any extra headers (such as Set-Cookie) in the order
// given.
Guion redirigir(const std::string& destino, std::vector<std::pair<std::string, std::string>> extra = {}) {
  Guion g = Guion::vacio(302);
  g.cabeceras.emplace_back("Location", destino);
  for (auto& e : extra) g.cabeceras.push_back(std::move(e));
  return g;
}

// Replaces "{panel}" in every string of the value.
void sustituir(Json& v, const std::string& base) {
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    // Repeats until no placeholder remains; 7 is the length of "{panel}".
    for (std::size_t i; (i = s.find("{panel}")) != std::string::npos;) s.replace(i, 7, base);
    v = s;
  } else if (v.is_structured()) {
    // Objects and arrays are walked recursively; numbers, booleans and null are left unchanged.
    for (auto& e : v) sustituir(e, base);
  }
}

// A scripted answer from the JSON form {"estado", "cabeceras": {..}, "cuerpo" | "json" | "archivo", "espera_ms",
// "espera_cuerpo_ms", "cortar_tras", "longitud_declarada"}. An "archivo" is read when the request comes, so a
// test may write it after the panel started; a file that cannot be read answers 404.
Guion guion_de(const Json& j) {
  Guion g;
  g.estado = j.value("estado", 200);
  // Body precedence: "json" sets a body and a JSON Content-Type, "cuerpo" then replaces the body,
  // and "archivo" replaces both. The JSON Content-Type header stays even when another body wins.
  if (j.contains("json")) {
    g.cuerpo = j["json"].dump();
    g.cabeceras.emplace_back("Content-Type", "application/json");
  }
  if (j.contains("cuerpo")) g.cuerpo = j["cuerpo"].get<std::string>();
  if (j.contains("archivo")) {
    std::ifstream f(j["archivo"].get<std::string>(), std::ios::binary);
    if (!f) return Guion::vacio(404);
    g.cuerpo.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  if (j.contains("tipo")) g.cabeceras.emplace_back("Content-Type", j["tipo"].get<std::string>());
  // Scripted headers are appended after any Content-Type; each value must be a JSON string, or get
  // throws.
  const Json cabeceras = j.value("cabeceras", Json::object());
  for (auto& [k, v] : cabeceras.items()) g.cabeceras.emplace_back(k, v.get<std::string>());
  // Both delays are zero when absent; cortar_tras and longitud_declarada are set only when
  // present.
  g.espera = std::chrono::milliseconds(j.value("espera_ms", 0));
  g.espera_cuerpo = std::chrono::milliseconds(j.value("espera_cuerpo_ms", 0));
  if (j.contains("cortar_tras")) g.cortar_tras = j["cortar_tras"].get<std::size_t>();
  if (j.contains("longitud_declarada")) g.longitud_declarada = j["longitud_declarada"].get<uint64_t>();
  return g;
}

// The base script. Later --guion files are merge-patched over it, and the single-value options
// then override it. Each "{panel}" becomes the server's URL when the Panel is built. "paginas" and
// "respuestas" start empty, so every route reaches a built-in handler.
Json guion_predeterminado() {
  return Json::parse(R"({
    "persona": {"email": "ana@example.com", "name": "Ana Prueba"},
    "expires_in": 600,
    "rotar_refresh": true,
    "autorizacion": "codigo",
    "productos": [
      {"clave": "crm", "nombre": "CRM", "url": "{panel}/productos/crm/", "icono": null, "servicio": "ventas"},
      {"clave": "tareas", "nombre": "Tareas", "url": "{panel}/productos/tareas/", "icono": null, "servicio": "proyectos"},
      {"clave": "facturas", "nombre": "Facturación", "url": "{panel}/productos/facturas/", "icono": null, "servicio": "finanzas"}
    ],
    "catalogo": {"productos": [
      {"clave": "crm", "nombre": "CRM", "resumen": "Clientes, oportunidades y ventas."},
      {"clave": "tareas", "nombre": "Tareas", "resumen": "Proyectos y tareas del equipo."},
      {"clave": "facturas", "nombre": "Facturación", "resumen": "Facturas, cobros y gastos."}
    ]},
    "soluciones": [
      {"id": "tienda_online", "nombre": "Tienda online"},
      {"id": "despacho", "nombre": "Despacho profesional"}
    ],
    "descargas": {"informe.txt": "Informe de prueba\n"},
    "paginas": {},
    "respuestas": {}
  })");
}

// Plays the authorization server and the panel. It holds the script and the issued state (codes,
// refresh tokens, access tokens with their expiry, tickets), all guarded by m_, because connection
// threads call atender concurrently.
class Panel {
 public:
  // Substitution happens once, here, so every scripted answer and product URL already carries the
  // real base URL.
  Panel(Json guion, std::string base) : g_(std::move(guion)), base_(std::move(base)) { sustituir(g_, base_); }

  // Scripted answers are checked first, so a script can replace any built-in route. Built-in
  // routes match by exact path, plus method for the OAuth endpoints; anything else gets a 404 page
  // naming the escaped path. m_ is held for the whole call.
  Guion atender(const PeticionRecibida& p) {
    std::lock_guard lock(m_);
    if (auto r = respuesta_guionizada(p)) return *r;
    if (p.ruta == "/oidc/authorize") return autorizar(p);
    if (p.ruta == "/api/oidc/token" && p.metodo == "POST") return token(p);
    if (p.ruta == "/api/oidc/productos" && p.metodo == "GET") return productos(p);
    if (p.ruta == "/api/oidc/ticket" && p.metodo == "POST") return ticket(p);
    if (p.ruta == "/app/entrar") return entrar(p);
    if (p.ruta == "/api/publico/catalogo") return Guion::json(g_["catalogo"]);
    if (p.ruta == "/api/publico/soluciones") return Guion::json(g_["soluciones"]);
    if (p.ruta == "/entrar" || p.ruta.starts_with("/entrar/"))
      return pagina("Iniciar sesión", "<p>Inicia sesión en Kestrova para seguir.</p>");
    if (p.ruta == "/externo/marco") return pagina("Marco externo", "<p id=\"marco\">Contenido incrustado</p>");
    if (p.ruta.starts_with("/productos/")) return producto(p);
    if (p.ruta.starts_with("/descargas/")) return descarga(p);
    return pagina("No encontrado", "<p>" + html_escapado(p.ruta) + "</p>", 404);
  }

 private:
  // What an authorization code carries until it is exchanged: the exact redirect URI, the S256
  // challenge, and the nonce (empty when none was sent).
  struct Codigo {
    std::string redirect_uri, reto, nonce;
  };

  std::optional<Guion> respuesta_guionizada(const PeticionRecibida& p) {
    auto& respuestas = g_["respuestas"];
    if (respuestas.contains(p.ruta)) {
      auto& r = respuestas[p.ruta];
      // "veces" absent (-1) answers forever; a positive value counts down once per request; 0
      // falls through to "paginas" and then the built-in routes. For example, veces 2 answers two
      // requests, and the third reaches the normal handler.
      int veces = r.value("veces", -1);
      if (veces != 0) {
        if (veces > 0) r["veces"] = veces - 1;
        return guion_de(r);
      }
    }
    auto& paginas = g_["paginas"];
    if (paginas.contains(p.ruta)) return guion_de(paginas[p.ruta]);
    return std::nullopt;
  }

  // JSON body {"error": ...}; 400 unless a status is given, as 401 is for client and token
  // failures.
  static Guion error_oauth(const char* error, int estado = 400) { return Guion::json({{"error", error}}, estado); }

  Guion autorizar(const PeticionRecibida& p) {
    auto redirect = p.parametro("redirect_uri");
    auto state = p.parametro("state");
    // Only loopback redirect URIs are accepted; any other gets a 400 page rather than a redirect.
    // Past this check, every outcome redirects back with the state echoed, percent-encoded.
    if (!redirect || !(redirect->starts_with("http://127.0.0.1:") || redirect->starts_with("http://localhost:")))
      return pagina("Solicitud no válida", "<p>redirect_uri debe ser una dirección de bucle local.</p>", 400);
    std::string sep = redirect->find('?') == std::string::npos ? "?" : "&";
    auto con_estado = [&](std::string pares) {
      if (state) pares += "&state=" + base::url::codificar_componente(*state);
      return redirigir(*redirect + sep + pares);
    };
    // Each comparison of an optional with a literal fails when the parameter is absent, so a
    // missing response_type, client_id or method also gives invalid_request.
    if (p.parametro("response_type") != "code" || p.parametro("client_id") != "kestrova-app" ||
        p.parametro("code_challenge_method") != "S256" || !p.parametro("code_challenge"))
      return con_estado("error=invalid_request");
    // Setting "autorizacion" to "error" in the script makes every valid request end in
    // access_denied.
    if (g_.value("autorizacion", "codigo") == "error") return con_estado("error=access_denied");
    std::string codigo = aleatorio();
    codigos_[codigo] = Codigo{*redirect, *p.parametro("code_challenge"), p.parametro("nonce").value_or("")};
    return con_estado("code=" + base::url::codificar_componente(codigo));
  }

  // The ID token is unsigned ("alg":"none"), so it ends with an empty signature part after the
  // last dot. iss is the server's base URL, exp is always one hour after iat whatever expires_in
  // says, and name is left out when the script sets it to null.
  std::string id_token(const std::optional<std::string>& nonce) {
    auto ahora = static_cast<int64_t>(std::time(nullptr));
    Json c = {{"iss", base_}, {"aud", "kestrova-app"}, {"sub", "persona-1"}};
    auto& persona = g_["persona"];
    c["email"] = persona.value("email", "ana@example.com");
    if (persona.contains("name") && !persona["name"].is_null()) c["name"] = persona["name"];
    if (nonce) c["nonce"] = *nonce;
    c["iat"] = ahora;
    c["exp"] = ahora + 3600;
    return base64url(R"({"alg":"none","typ":"JWT"})") + "." + base64url(c.dump()) + ".";
  }

  Guion tokens(const std::optional<std::string>& nonce, std::optional<std::string> refresh) {
    std::string acceso = aleatorio();
    // A numeric expires_in sets both the token's lifetime and the reported value. Null omits the
    // field while the token still lives 600 s; any other value is reported as it is, with a 600 s
    // lifetime.
    Json exp = g_.contains("expires_in") ? g_["expires_in"] : Json(600);
    accesos_[acceso] = std::time(nullptr) + (exp.is_number() ? exp.get<int64_t>() : 600);
    Json r = {{"access_token", acceso}, {"token_type", "Bearer"}, {"id_token", id_token(nonce)}};
    if (!exp.is_null()) r["expires_in"] = exp;
    // A refresh token becomes valid only when one is passed; without one, the response has none.
    if (refresh) {
      refrescos_.insert(*refresh);
      r["refresh_token"] = *refresh;
    }
    return Guion::json(r);
  }

  Guion token(const PeticionRecibida& p) {
    auto tipo = p.campo("grant_type");
    // client_id is checked before the grant type, so a wrong client gets 401 even for an
    // unsupported grant.
    if (p.campo("client_id") != "kestrova-app") return error_oauth("invalid_client", 401);
    if (tipo == "authorization_code") {
      auto i = codigos_.find(p.campo("code").value_or(""));
      if (i == codigos_.end()) return error_oauth("invalid_grant");
      Codigo c = i->second;
      // Erased before the checks, so a failed exchange also spends the code, and a retry gets
      // invalid_grant.
      codigos_.erase(i);  // one use
      // The redirect URI must match byte for byte. A missing verifier is hashed as the empty
      // string.
      if (p.campo("redirect_uri") != c.redirect_uri || reto_s256(p.campo("code_verifier").value_or("")) != c.reto)
        return error_oauth("invalid_grant");
      return tokens(c.nonce.empty() ? std::nullopt : std::optional(c.nonce), aleatorio());
    }
    if (tipo == "refresh_token") {
      auto actual = p.campo("refresh_token").value_or("");
      if (!refrescos_.contains(actual)) return error_oauth("invalid_grant");
      // Without rotation the same refresh token keeps working and none is returned. With rotation
      // (the default) it is erased and replaced, so reusing it gets invalid_grant.
      if (!g_.value("rotar_refresh", true)) return tokens(std::nullopt, std::nullopt);
      refrescos_.erase(actual);
      return tokens(std::nullopt, aleatorio());
    }
    return error_oauth("unsupported_grant_type");
  }

  bool autorizada(const PeticionRecibida& p) {
    auto a = p.cabecera("authorization");
    if (!a || !a->starts_with("Bearer ")) return false;
    // substr(7) drops "Bearer "; the token must have been issued here and must expire later than
    // now, in whole seconds.
    auto i = accesos_.find(a->substr(7));
    return i != accesos_.end() && i->second > std::time(nullptr);
  }

  Guion productos(const PeticionRecibida& p) {
    if (!autorizada(p)) return error_oauth("invalid_token", 401);
    return Guion::json({{"productos", g_["productos"]}});
  }

  Guion ticket(const PeticionRecibida& p) {
    if (!autorizada(p)) return error_oauth("invalid_token", 401);
    std::string t = aleatorio();
    // Each ticket is usable once; entrar spends it.
    tickets_.insert(t);
    return Guion::json({{"ticket", t}});
  }

  Guion entrar(const PeticionRecibida& p) {
    auto t = p.parametro("ticket");
    auto volver = p.parametro("volver").value_or("/");
    // erase returns 0 for an unknown or already used ticket, which gives a 401 page.
    if (!t || !tickets_.erase(*t)) return pagina("Ticket no válido", "<p>El ticket no existe o ya se usó.</p>", 401);
    // volver must be a path or an https URL; anything else, such as "javascript:x", becomes "/".
    if (!volver.starts_with("/") && !volver.starts_with("https://")) volver = "/";
    return redirigir(volver, {{"Set-Cookie", "kestrova_sesion=" + aleatorio() + "; Path=/; Secure; HttpOnly"}});
  }

  // A product's pages under /productos/<clave>/: where the page is, whether it is signed in, and links to
  // every kind of place a product page may send its view. "/caducar" ends the product's session (its
  // cookie is dropped and the page goes to the panel's "/entrar"); "/marco" embeds a frame of another host
  // (localhost in place of 127.0.0.1, so that it is outside the platform's hosts).
  Guion producto(const PeticionRecibida& p) {
    // "/productos/crm/otra" gives resto "crm/otra", clave "crm" and pagina_de "otra".
    // "/productos/crm" gives clave "crm", and the std::min clamp makes pagina_de "".
    std::string resto = p.ruta.substr(std::string_view("/productos/").size());
    std::string clave = resto.substr(0, resto.find('/'));
    const std::string pagina_de = resto.substr(std::min(resto.size(), clave.size() + 1));
    for (auto& prod : g_["productos"]) {
      if (prod.value("clave", "") != clave) continue;
      const std::string raiz = "/productos/" + clave + "/";
      // Clears the cookie with Max-Age=0 and sends the view to the panel's sign-in page, with
      // volver set to the product's root.
      if (pagina_de == "caducar")
        return redirigir(base_ + "/entrar?volver=" + base::url::codificar_componente(raiz),
                         {{"Set-Cookie", "kestrova_sesion=; Path=/; Max-Age=0; Secure; HttpOnly"}});
      auto cookie = p.cabecera("cookie").value_or("");
      // Signed in when the Cookie header holds the session cookie, unless it appears in the
      // emptied form followed by ';'.
      bool dentro =
          cookie.find("kestrova_sesion=") != std::string::npos && cookie.find("kestrova_sesion=;") == std::string::npos;
      // Shows the escaped path and query, so a test can read where the view landed.
      std::string cuerpo = "<p id=\"ruta\">" + html_escapado(p.ruta + (p.consulta ? "?" + *p.consulta : "")) + "</p>";
      cuerpo += std::string("<p id=\"sesion\">") + (dentro ? "Sesión iniciada" : "Sin sesión") + "</p><ul>";
      for (auto& [nombre, _] : g_["descargas"].items())
        cuerpo += "<li><a href=\"/descargas/" + html_escapado(nombre) + "\">" + html_escapado(nombre) + "</a></li>";
      cuerpo += "</ul><ul>";
      // The script may set "externo" for the external link's target.
      const std::string externo = g_.value("externo", "https://externo.example/");
      const std::string exportar =
          "var a = document.createElement('a'); a.href = window.URL.createObjectURL(new "
          "Blob(['cliente;importe\\nAna;10\\n'], "
          "{type: 'text/csv'})); a.download = 'clientes.csv'; document.body.appendChild(a); a.click()";
      // Each link has a fixed id for tests to find; the array's order is the order of the links on
      // the page.
      const std::pair<std::string, std::string> enlaces[] = {
          {"otra", "<a id=\"otra\" href=\"" + raiz + "otra\">Otra página</a>"},
          {"externo", "<a id=\"externo\" href=\"" + html_escapado(externo) + "\">Sitio externo</a>"},
          {"correo", "<a id=\"correo\" href=\"mailto:ayuda@example.com\">Correo</a>"},
          {"app", "<a id=\"app\" href=\"kestrova://abrir/" + html_escapado(clave) + "?ruta=%2Fproductos%2F" +
                      html_escapado(clave) + "%2Fotra\">Enlace de la app</a>"},
          {"nueva", "<a id=\"nueva\" href=\"" + raiz + "nueva\" target=\"_blank\">Ventana nueva</a>"},
          {"abrir",
           "<a id=\"abrir\" href=\"#\" onclick=\"window.open('" + raiz + "ventana'); return false\">window.open</a>"},
          {"marco", "<a id=\"marco\" href=\"" + raiz + "marco\">Marco externo</a>"},
          {"caducar", "<a id=\"caducar\" href=\"" + raiz + "caducar\">Caducar la sesión</a>"},
          // A file built in the page, as an "export to CSV" does: a blob of the page's origin, saved at the
          // click or (as after a request for the data) later, from a timer.
          {"exportar", "<a id=\"exportar\" href=\"#\" onclick=\"" + exportar + "; return false\">Exportar CSV</a>"},
          {"exportar-luego", "<a id=\"exportar-luego\" href=\"#\" onclick=\"setTimeout(function () { " + exportar +
                                 " }, 1200); return false\">Exportar CSV después</a>"},
      };
      for (const auto& [_, a] : enlaces) cuerpo += "<li>" + a + "</li>";
      cuerpo += "</ul>";
      if (pagina_de == "marco") {
        std::string fuera = base_;
        // Keeps the base URL's port and swaps the host for localhost; a port of -1 means none is
        // written. If the base cannot be parsed, the base itself is used.
        if (auto u = base::url::analizar(base_))
          fuera = "https://localhost" + (u->puerto == -1 ? std::string() : ":" + std::to_string(u->puerto));
        cuerpo +=
            "<iframe id=\"incrustado\" src=\"" + fuera + "/externo/marco\" width=\"300\" height=\"120\"></iframe>";
      }
      // The title is the product's name, or its clave when the name is missing.
      return pagina(prod.value("nombre", clave), cuerpo);
    }
    // No product in the script has this clave.
    return pagina("Producto desconocido", "", 404);
  }

  Guion descarga(const PeticionRecibida& p) {
    std::string nombre = p.ruta.substr(std::string_view("/descargas/").size());
    auto& d = g_["descargas"];
    // Only names listed under "descargas" exist; the body is sent as an attachment under that
    // name.
    if (!d.contains(nombre)) return pagina("No encontrado", "", 404);
    Guion g = Guion::texto(d[nombre].get<std::string>(), 200, "application/octet-stream");
    g.cabeceras.emplace_back("Content-Disposition", "attachment; filename=\"" + nombre + "\"");
    return g;
  }

  // Guards every field below; atender takes it for each request.
  std::mutex m_;
  Json g_;
  std::string base_;
  std::map<std::string, Codigo> codigos_;
  std::set<std::string> refrescos_;
  // Maps each access token to its expiry time; expired entries stay in the map but fail
  // autorizada.
  std::map<std::string, std::time_t> accesos_;
  std::set<std::string> tickets_;
};

// Reads the whole file as bytes, or returns nullopt when it cannot be opened.
std::optional<std::string> leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Certificates kept in `carpeta`, made on the first run: trusting ca.pem once serves every later run.
prueba::Certificados certificados_en(const fs::path& carpeta) {
  auto ca = leer(carpeta / "ca.pem"), srv = leer(carpeta / "servidor.pem"), clave = leer(carpeta / "servidor.key");
  // Reused only when all three files are readable; otherwise a new set is made, all three files
  // are overwritten, and the new CA must be trusted again.
  if (ca && srv && clave) return {*ca, *srv, *clave};
  prueba::Certificados c = prueba::hacer_certificados(365);
  fs::create_directories(carpeta);
  std::ofstream(carpeta / "ca.pem") << c.ca;
  std::ofstream(carpeta / "servidor.pem") << c.servidor;
  {
    std::ofstream f(carpeta / "servidor.key");
    f << c.clave;
  }
  // After writing, the key file is restricted to owner read and write.
  fs::permissions(carpeta / "servidor.key", fs::perms::owner_read | fs::perms::owner_write);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  Json guion = guion_predeterminado();
  uint16_t puerto = 0;
  fs::path carpeta = "kestrova-panel-de-prueba";
  std::optional<std::string> email, nombre, expira;
  // Options are handled in order; --guion may repeat, each file merge-patched over the last.
  // --email, --nombre and --expira are applied after the loop, so they win wherever they appear.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the next argument; when it is missing, prints the usage and exits with 2.
    auto valor = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << kUso;
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--guion") {
      auto texto = leer(valor());
      if (!texto) {
        std::cerr << "no se pudo leer el guion\n";
        return 2;
      }
      try {
        guion.merge_patch(Json::parse(*texto));
      } catch (const std::exception& e) {
        std::cerr << "guion: " << e.what() << "\n";
        return 2;
      }
    } else if (a == "--puerto") {
      puerto = static_cast<uint16_t>(std::stoi(valor()));
    } else if (a == "--certificados") {
      carpeta = valor();
    } else if (a == "--email") {
      email = valor();
    } else if (a == "--nombre") {
      nombre = valor();
    } else if (a == "--expira") {
      expira = valor();
    } else {
      std::cerr << kUso;
      return a == "--ayuda" || a == "-h" ? 0 : 2;
    }
  }
  if (email) guion["persona"]["email"] = *email;
  if (nombre) guion["persona"]["name"] = *nombre;
  // --expira is read as an integer number of seconds.
  if (expira) guion["expires_in"] = std::stoll(*expira);

  sigset_t senales;
  sigemptyset(&senales);
  sigaddset(&senales, SIGINT);
  sigaddset(&senales, SIGTERM);
  // With SIGINT and SIGTERM blocked before any thread starts, only the sigwait below receives
  // them.
  pthread_sigmask(SIG_BLOCK, &senales, nullptr);  // every thread started below inherits the mask

  auto certs = certificados_en(carpeta);
  // The panel outlives the server, whose connection threads call it until the server has stopped.
  std::optional<Panel> panel;
  prueba::PanelDePrueba servidor(prueba::PanelDePrueba::Opciones{.puerto = puerto, .certificados = certs});
  panel.emplace(guion, servidor.url());
  std::mutex salida;
  // Each request is logged as one JSON line on stdout under the salida lock, so lines from
  // concurrent connections do not interleave; the panel then answers it.
  servidor.por_defecto([&](const PeticionRecibida& p) {
    {
      std::lock_guard lock(salida);
      Json linea = {{"metodo", p.metodo}, {"ruta", p.ruta}};
      if (p.consulta) linea["consulta"] = *p.consulta;
      std::cout << Json{{"peticion", linea}}.dump() << std::endl;
    }
    return panel->atender(p);
  });
  // The first stdout line gives the server's URL and the CA file's absolute path to whoever
  // started the process.
  std::cout << Json{{"url", servidor.url()}, {"ca", fs::absolute(carpeta / "ca.pem").string()}}.dump() << std::endl;

  int s = 0;
  // Blocks until SIGINT or SIGTERM arrives; main then returns 0.
  sigwait(&senales, &s);
  return 0;
}
