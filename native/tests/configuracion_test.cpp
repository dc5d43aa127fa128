// The compiled-in configuration: grants per window, policy, update key, identity.
#include "config/configuracion.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <set>

namespace {

std::set<std::string> de(const std::vector<shell::Concesion>& p, const std::string& ventana) {
  for (const auto& c : p)
    if (c.ventana == ventana) return {c.operaciones.begin(), c.operaciones.end()};
  return {};
}

TEST(Configuracion, ConcesionesPorVentana) {
  const auto p = kestrova::config::permisos();
  ASSERT_EQ(p.size(), 2u);
  const auto principal = de(p, "main"), calculadora = de(p, "calculadora");
  std::vector<std::string> comunes, solo_main, solo_calc;
  std::set_intersection(principal.begin(), principal.end(), calculadora.begin(), calculadora.end(),
                        std::back_inserter(comunes));
  std::set_difference(principal.begin(), principal.end(), calculadora.begin(), calculadora.end(),
                      std::back_inserter(solo_main));
  std::set_difference(calculadora.begin(), calculadora.end(), principal.begin(), principal.end(),
                      std::back_inserter(solo_calc));
  EXPECT_EQ(comunes.size(), 93u);
  EXPECT_EQ(solo_main.size(), 15u);
  EXPECT_EQ(solo_calc, std::vector<std::string>{"plugin:ventana|ocultar"});
  EXPECT_EQ(principal.size(), 108u);
  EXPECT_EQ(calculadora.size(), 94u);
  for (const auto& c : p)
    EXPECT_EQ(std::set<std::string>(c.operaciones.begin(), c.operaciones.end()).size(), c.operaciones.size());
  // What the page uses.
  for (const char* op :
       {"plugin:ventana|tema", "plugin:eventos|escuchar", "plugin:eventos|dejar", "plugin:app|version"})
    EXPECT_TRUE(principal.count(op) && calculadora.count(op)) << op;
  for (const char* op :
       {"plugin:vista|zoom", "plugin:actualizador|buscar", "plugin:actualizador|descargar",
        "plugin:actualizador|instalar", "plugin:proceso|reiniciar", "plugin:abridor|abrir_url", "plugin:so|plataforma"})
    EXPECT_TRUE(principal.count(op) && !calculadora.count(op)) << op;
}

TEST(Configuracion, IdentidadPoliticaYClave) {
  const auto c = kestrova::config::contexto();
  EXPECT_EQ(c.paquete.identificador.size(), 20u);
  EXPECT_EQ(c.paquete.version, "43.0.0");
  EXPECT_EQ(c.esquema, "kestrova");
  ASSERT_EQ(c.ventanas.size(), 1u);
  EXPECT_EQ(c.ventanas[0].etiqueta, "main");
  EXPECT_TRUE(c.ventanas[0].transparente);
  EXPECT_TRUE(c.actualizador_url.starts_with("https://") && c.actualizador_url.ends_with("/apps/latest.json"));
  EXPECT_TRUE(c.desarrollo_url.empty());
  EXPECT_EQ(c.csp, kestrova::config::kPolitica);
  std::vector<std::string> directivas;
  for (std::size_t i = 0; i != std::string::npos; i = c.csp.find("; ", i), i = i == std::string::npos ? i : i + 2)
    directivas.push_back(c.csp.substr(i, c.csp.find(' ', i) - i));
  EXPECT_EQ(directivas, (std::vector<std::string>{"default-src", "script-src", "style-src", "img-src", "font-src",
                                                  "connect-src", "object-src", "base-uri", "form-action"}));
  // The key wraps a minisign public-key file: comment line, then 42 bytes in Base64 (Ed25519 tag "Ed").
  ASSERT_EQ(c.clave_publica.size(), 152u);
  std::string archivo(120, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(archivo.data()),
                          reinterpret_cast<const unsigned char*>(c.clave_publica.data()), 152);
  ASSERT_GT(n, 0);
  archivo.resize(static_cast<std::size_t>(n));
  archivo.erase(archivo.find_last_not_of(std::string("\0", 1)) + 1);
  ASSERT_TRUE(archivo.starts_with("untrusted comment: minisign public key ")) << archivo;
  const std::string linea = archivo.substr(archivo.find('\n') + 1);
  EXPECT_TRUE(linea.starts_with("RW")) << linea;
  EXPECT_EQ(linea.size(), 57u);  // 56 Base64 characters and the newline
  // Every compiled-in script carries its hash source.
  ASSERT_FALSE(c.recursos.empty());
  bool indice = false;
  for (const auto& r : c.recursos) {
    indice = indice || r.ruta == "/index.html";
    EXPECT_EQ(!r.sha256.empty(), r.ruta.ends_with(".js")) << r.ruta;
    if (!r.sha256.empty()) {
      EXPECT_EQ(r.sha256.size(), 53u) << r.ruta;
    }
  }
  EXPECT_TRUE(indice);
}

}  // namespace
