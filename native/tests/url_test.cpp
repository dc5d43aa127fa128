// URLs as plain values: parsing, writing and form pairs.
#include "base/url.hpp"

#include <gtest/gtest.h>

namespace {

// Checks the URL parser and the form helpers as plain functions, with no process or network
// involved. analizar returns nothing for text that is not an absolute URL. Otherwise it returns a
// value with lower-cased scheme and host, a port of -1 when none or the scheme's default is given,
// and the path split out. Its texto is a normalized writing that must parse back to an equal
// value. pares splits a form string into ordered pairs, and codificar_formulario writes pairs back
// as form text.
TEST(Url, ParsesAbsoluteUrls) {
  using base::url::analizar;
  struct Caso {
    const char* texto;
    bool ok;
    const char* esquema;
    const char* host;
    int puerto;
    const char* ruta;
  };
  const Caso casos[] = {
      {"https://Crm.Kestrova.com/a/b?x=1#f", true, "https", "crm.kestrova.com", -1, "/a/b"},
      {"HTTPS://kestrova.com:443", true, "https", "kestrova.com", -1, "/"},
      {"http://127.0.0.1:5173/callback", true, "http", "127.0.0.1", 5173, "/callback"},
      {"kestrova://abrir/crm?ruta=%2Fx", true, "kestrova", "abrir", -1, "/crm"},
      {"mailto:ana@example.com", true, "mailto", "", -1, "ana@example.com"},
      {"https:///sin-host", false, "", "", 0, ""},
      {"https://bad host/", false, "", "", 0, ""},
      {"/relativa", false, "", "", 0, ""},
      {"no es url", false, "", "", 0, ""},
  };
  for (const auto& c : casos) {
    auto u = analizar(c.texto);
    ASSERT_EQ(u.has_value(), c.ok) << c.texto;
    // A failing case only checks that nothing came back; its other fields are not read.
    if (!u) continue;
    EXPECT_EQ(u->esquema, c.esquema) << c.texto;
    EXPECT_EQ(u->host, c.host) << c.texto;
    EXPECT_EQ(u->puerto, c.puerto) << c.texto;
    EXPECT_EQ(u->ruta, c.ruta) << c.texto;
  }
  // origen keeps a port that is not the scheme's default.
  EXPECT_EQ(analizar("https://kestrova.com:8443/x")->origen(), "https://kestrova.com:8443");
  // The .. is resolved against the base directory /p/, giving /r with the new query.
  EXPECT_EQ(base::url::unir(*analizar("https://a.com/p/q"), "../r?s=1")->texto, "https://a.com/r?s=1");
}

TEST(Url, FormPairs) {
  using P = base::url::Pares;
  // Empty pieces between && are skipped, and a key without = gets an empty value. + becomes a
  // space, a broken escape like %zz stays as written, and a repeated key keeps both pairs in
  // order.
  EXPECT_EQ(base::url::pares("a=1&b=x+y&&c&d=%2F%zz&a=2"),
            (P{{"a", "1"}, {"b", "x y"}, {"c", ""}, {"d", "/%zz"}, {"a", "2"}}));
  // Letters, digits, * - . and _ stay as they are, and a space becomes +. The ~ and the UTF-8
  // bytes of ñ are percent-escaped.
  EXPECT_EQ(base::url::codificar_formulario({{"redirect_uri", "http://127.0.0.1:1/callback"}, {"t", "a b*-._~ñ"}}),
            "redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcallback&t=a+b*-._%7E%C3%B1");
}

TEST(Url, WrittenSoThatTheyReadBackTheSame) {
  using base::url::analizar;
  struct Caso {
    const char* texto;
    const char* escrito;
    const char* host;
    const char* origen;
  };
  // IPv6 hosts keep their brackets and are lower-cased, and a default port is dropped from both
  // texto and origen.
  const Caso casos[] = {
      {"http://[::1]:8080/p", "http://[::1]:8080/p", "[::1]", "http://[::1]:8080"},
      {"https://[::1]:9", "https://[::1]:9/", "[::1]", "https://[::1]:9"},
      {"HTTPS://[2001:DB8::A]:443/x?q#f", "https://[2001:db8::a]/x?q#f", "[2001:db8::a]", "https://[2001:db8::a]"},
      {"http://127.0.0.1:5173/callback", "http://127.0.0.1:5173/callback", "127.0.0.1", "http://127.0.0.1:5173"},
      // a host-less path that starts with "//" once dot segments are gone
      {"foo:/..//evil.example/x", "foo:/.//evil.example/x", "", ""},
      {"foo:/a/../..//evil.example", "foo:/.//evil.example", "", ""},
      {"foo:/..//", "foo:/.//", "", ""},
      {"foo:/../x//y", "foo:/x//y", "", ""},
      {"mailto:ana@example.com", "mailto:ana@example.com", "", ""},
  };
  for (const auto& c : casos) {
    auto u = analizar(c.texto);
    ASSERT_TRUE(u) << c.texto;
    EXPECT_EQ(u->texto, c.escrito) << c.texto;
    EXPECT_EQ(u->host, c.host) << c.texto;
    EXPECT_EQ(u->origen(), c.origen) << c.texto;
    // Each result is parsed again from its own texto and must equal the first, so writing and
    // reading agree.
    auto otra_vez = analizar(u->texto);
    ASSERT_TRUE(otra_vez) << u->texto;
    EXPECT_EQ(*otra_vez, *u) << c.texto;
  }
  // unir applies the same /. prefix when a joined path would begin with //.
  EXPECT_EQ(base::url::unir(*analizar("foo:/a/b"), "..//evil.example/x")->texto, "foo:/.//evil.example/x");
  EXPECT_EQ(base::url::unir(*analizar("http://[::1]:8080/a/b"), "../c")->texto, "http://[::1]:8080/c");
}

}  // namespace
