// The compiled-in configuration: grants per window, policy, update key, identity.
#include "config/configuracion.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace {

// Returns the operations of the first grant for that window, or an empty set when the window has
// no grant.
std::set<std::string> de(const std::vector<shell::Concesion>& p, const std::string& ventana) {
  for (const auto& c : p)
    if (c.ventana == ventana) return {c.operaciones.begin(), c.operaciones.end()};
  return {};
}

// "plugin:ventana|tema" → {"ventana", "tema"}, grouped by kind.
std::map<std::string, std::set<std::string>> por_tipo(const std::vector<std::string>& operaciones) {
  std::map<std::string, std::set<std::string>> r;
  for (const auto& op : operaciones) {
    // For "plugin:ventana|tema" the bar is at index 14, so substr(7, 7) gives the kind "ventana"
    // and the text after the bar gives "tema". An entry without this shape fails the expectation
    // and is skipped.
    const auto barra = op.find('|');
    EXPECT_TRUE(op.starts_with("plugin:") && barra != std::string::npos) << op;
    if (barra != std::string::npos) r[op.substr(7, barra - 7)].insert(op.substr(barra + 1));
  }
  return r;
}

// Splits on white space into a sorted set, so both the order and the repeats in the listed words
// are ignored.
std::set<std::string> palabras(const std::string& texto) {
  std::set<std::string> r;
  std::istringstream in(texto);
  for (std::string p; in >> p;) r.insert(p);
  return r;
}

TEST(Configuracion, GrantsPerWindow) {
  const auto p = kestrova::config::permisos();
  // Exactly two windows have grants, "main" and "calculadora".
  ASSERT_EQ(p.size(), 2u);
  const auto principal = de(p, "main"), calculadora = de(p, "calculadora");
  // std::set keeps both ranges sorted, which set_intersection and set_difference require.
  std::vector<std::string> comunes, solo_main, solo_calc;
  std::set_intersection(principal.begin(), principal.end(), calculadora.begin(), calculadora.end(),
                        std::back_inserter(comunes));
  std::set_difference(principal.begin(), principal.end(), calculadora.begin(), calculadora.end(),
                      std::back_inserter(solo_main));
  std::set_difference(calculadora.begin(), calculadora.end(), principal.begin(), principal.end(),
                      std::back_inserter(solo_calc));
  // Both windows: the shell's standard sets, kind by kind, and the calling window's appearance.
  const std::map<std::string, std::set<std::string>> ambas = {
      {"app",
       palabras("nombre version identificador tipo_de_paquete version_del_shell varias_ventanas escuchar dejar")},
      {"eventos", palabras("escuchar dejar emitir emitir_a")},
      {"imagen", palabras("desde_bytes desde_ruta nueva pixeles tamano")},
      {"menu", palabras("nuevo predeterminado elemento_nuevo elemento_marcable_nuevo elemento_con_icono_nuevo "
                        "separador_nuevo submenu_nuevo elemento_predefinido_nuevo anadir anteponer insertar quitar "
                        "quitar_en elementos obtener texto fijar_texto fijar_icono fijar_acelerador marcado "
                        "fijar_marcado activo fijar_activo emergente fijar_como_menu_de_app "
                        "fijar_como_menu_de_ventana fijar_como_menu_de_ayuda")},
      {"ruta", palabras("nombre_base directorio extension es_absoluta unir normalizar resolver resolver_directorio")},
      {"recursos", palabras("liberar")},
      {"bandeja", palabras("nueva buscar quitar fijar_icono fijar_menu fijar_titulo fijar_descripcion fijar_visible "
                           "fijar_clic")},
      {"vista", palabras("lista posicion tamano herramientas")},
      {"ventana", palabras("lista monitor_actual monitor_principal monitor_en_punto monitores cursor posicion_interior "
                           "posicion_exterior tamano_interior tamano_exterior escala titulo tema_actual enfocada "
                           "visible maximizada minimizada pantalla_completa redimensionable cerrable decorada "
                           "habilitada siempre_encima maximizable minimizable alternar_maximizar tema")},
  };
  // This is exact equality, so any operation added to both windows must also be added to this
  // table.
  EXPECT_EQ(por_tipo(comunes), ambas);
  // "main" alone: zoom, the opener, OS information (no host name), restart (no exit) and the updates.
  const std::map<std::string, std::set<std::string>> main_sola = {
      {"vista", palabras("zoom")},
      {"abridor", palabras("abrir_url mostrar")},
      {"so", palabras("arquitectura extension_ejecutable familia idioma tipo plataforma version")},
      {"proceso", palabras("reiniciar")},
      {"actualizador", palabras("buscar descargar instalar descargar_e_instalar")},
  };
  EXPECT_EQ(por_tipo(solo_main), main_sola);
  // The calculator's only extra operation is hiding its own window.
  EXPECT_EQ(solo_calc, std::vector<std::string>{"plugin:ventana|ocultar"});
  // A repeated grant collapses in the set but not in the vector, so the two sizes differ.
  for (const auto& c : p)
    EXPECT_EQ(std::set<std::string>(c.operaciones.begin(), c.operaciones.end()).size(), c.operaciones.size())
        << c.ventana << " grants an operation twice";
  // What the page uses.
  for (const char* op :
       {"plugin:ventana|tema", "plugin:eventos|escuchar", "plugin:eventos|dejar", "plugin:app|version"})
    EXPECT_TRUE(principal.count(op) && calculadora.count(op)) << op;
  for (const char* op :
       {"plugin:vista|zoom", "plugin:actualizador|buscar", "plugin:actualizador|descargar",
        "plugin:actualizador|instalar", "plugin:proceso|reiniciar", "plugin:abridor|abrir_url", "plugin:so|plataforma"})
    EXPECT_TRUE(principal.count(op) && !calculadora.count(op)) << op;
}

TEST(Configuracion, IdentityPolicyAndKey) {
  const auto c = kestrova::config::contexto();
  // The package identifier must be exactly 20 characters long.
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
  // i starts at 0. Each directive name runs up to the next space, then i jumps two characters past
  // the next "; ", and the loop stops when there is none left. For "default-src 'self'; script-src
  // …" this gives "default-src" and then "script-src", so the order of the directives is checked
  // as well.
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
  // EVP_DecodeBlock counts the bytes of "=" padding in its length as zeros, so trailing NULs are
  // stripped before the text is compared.
  archivo.erase(archivo.find_last_not_of(std::string("\0", 1)) + 1);
  ASSERT_TRUE(archivo.starts_with("untrusted comment: minisign public key ")) << archivo;
  // The key line is everything after the first newline.
  const std::string linea = archivo.substr(archivo.find('\n') + 1);
  EXPECT_TRUE(linea.starts_with("RW")) << linea;
  EXPECT_EQ(linea.size(), 57u);  // 56 Base64 characters and the newline
  // Every compiled-in script carries its hash source.
  ASSERT_FALSE(c.recursos.empty());
  bool indice = false;
  for (const auto& r : c.recursos) {
    indice = indice || r.ruta == "/index.html";
    // A resource carries a hash exactly when its path ends in ".js".
    EXPECT_EQ(!r.sha256.empty(), r.ruta.ends_with(".js")) << r.ruta;
    if (!r.sha256.empty()) {
      EXPECT_EQ(r.sha256.size(), 53u) << r.ruta;
    }
  }
  // The resources must include /index.html.
  EXPECT_TRUE(indice);
}

}  // namespace
