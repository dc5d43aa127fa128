// The sign-in's pure pieces: token answers, identity-token claims, PKCE values and the authorization URL.
#include "acceso/sesion.hpp"
#include "base/url.hpp"

#include <gtest/gtest.h>

namespace sesion = kestrova::sesion;

namespace {

TEST(Identidad, TokenAnswers) {
  struct Caso {
    std::string cuerpo;
    bool ok;
    std::optional<std::string> refresh;
    std::optional<uint64_t> expira;
  };
  // A valid answer needs access_token and id_token strings; null refresh_token or expires_in count
  // as absent and extra fields are ignored. Rejected: a missing or non-string id_token, a negative
  // or fractional expires_in, a repeated key, non-JSON, an array, and a valid 35-byte object
  // followed by a NUL and "{}".
  const Caso casos[] = {
      {R"({"access_token":"a","id_token":"i"})", true, std::nullopt, std::nullopt},
      {R"({"access_token":"a","id_token":"i","refresh_token":null,"expires_in":null})", true, std::nullopt,
       std::nullopt},
      {R"({"access_token":"a","id_token":"i","refresh_token":"r","expires_in":3600,"x":[1]})", true, "r", 3600},
      {R"({"access_token":"a"})", false, {}, {}},
      {R"({"access_token":"a","id_token":"i","expires_in":-1})", false, {}, {}},
      {R"({"access_token":"a","id_token":"i","expires_in":3.5})", false, {}, {}},
      {R"({"access_token":"a","id_token":7})", false, {}, {}},
      {R"({"access_token":"a","id_token":"i","access_token":"b"})", false, {}, {}},
      {R"(<html>)", false, {}, {}},
      {R"([])", false, {}, {}},
      {std::string("{\"access_token\":\"a\",\"id_token\":\"i\"}\0{}", 38), false, {}, {}},
  };
  // Only accepted answers are checked field by field; all of them carry access_token "a" and
  // id_token "i".
  for (const auto& c : casos) {
    auto t = sesion::leer_tokens(c.cuerpo);
    ASSERT_EQ(t.has_value(), c.ok) << c.cuerpo;
    if (!t) continue;
    EXPECT_EQ(t->access_token, "a");
    EXPECT_EQ(t->id_token, "i");
    EXPECT_EQ(t->refresh_token, c.refresh);
    EXPECT_EQ(t->expires_in, c.expira);
  }
}

TEST(Identidad, Claims) {
  const std::string carga = sesion::base64url(R"({"nonce":"n1","email":"ana@k.com","name":"Ana"})");
  struct Caso {
    std::string token;
    std::string esperado;  // claims dump, or the start of the error message
    bool ok;
  };
  // The signature part is optional and any JSON value is taken as claims, spaces dropped on dump.
  // Rejected: a token with no dot, padding, the + and / of plain base64, a single base64
  // character, unused bits left set, and text after a NUL; an empty payload fails in the parse,
  // under another prefix.
  const Caso casos[] = {
      {"h." + carga + ".firma", R"({"nonce":"n1","email":"ana@k.com","name":"Ana"})", true},
      {"h." + carga, R"({"nonce":"n1","email":"ana@k.com","name":"Ana"})", true},
      {"h." + sesion::base64url("[1,2]") + ".", "[1,2]", true},
      {"h." + sesion::base64url(" 7 "), "7", true},
      {"sinpunto", "error interno: id_token sin cuerpo", false},
      {"h." + carga + "=.f", "error interno: id_token: ", false},
      {"h.ab+/.f", "error interno: id_token: ", false},
      {"h.a.f", "error interno: id_token: ", false},
      {"h.AB.f", "error interno: id_token: ", false},  // non-zero unused bits
      {"h..f", "error interno: ", false},
      {"h." + sesion::base64url(std::string("{\"nonce\":\"n1\"}\0{}", 17)), "error interno: parse error", false},
  };
  for (const auto& c : casos) {
    auto r = sesion::reclamaciones(c.token);
    ASSERT_EQ(r.has_value(), c.ok) << c.token;
    if (r)
      EXPECT_EQ(r->dump(), c.esperado);
    else
      EXPECT_EQ(r.error().mensaje().rfind(c.esperado, 0), 0u) << r.error().mensaje();
  }
  // A non-string name becomes null and a missing email an empty string.
  auto p = sesion::persona_de("h." + sesion::base64url(R"({"name":5})"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->json().dump(), R"({"email":"","nombre":null})");
}

TEST(Identidad, SignInValues) {
  // aleatorio gives unpadded base64url of that many bytes: 32 bytes take 43 characters, 16 take
  // 22.
  const std::string v = sesion::aleatorio(32), s1 = sesion::aleatorio(16), s2 = sesion::aleatorio(16);
  EXPECT_EQ(v.size(), 43u);
  EXPECT_EQ(s1.size(), 22u);
  EXPECT_NE(s1, s2);
  // RFC 7636, appendix B.
  EXPECT_EQ(sesion::desafio("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto u = sesion::url_de_autorizacion("https://panel.kestrova.com", "http://127.0.0.1:50123/callback", "ST", "NO",
                                       "CH", false);
  ASSERT_TRUE(u);
  EXPECT_EQ(
      *u,
      "https://panel.kestrova.com/oidc/authorize?response_type=code&client_id=kestrova-app&redirect_uri=http%3A%2F%"
      "2F127.0.0.1%3A50123%2Fcallback&scope=openid+email+profile+offline_access&state=ST&nonce=NO&code_"
      "challenge=CH&code_challenge_method=S256");
  // A base already holding a query gets the path appended after it and the parameters joined with
  // &; a true last argument adds prompt=login at the end.
  auto otra = sesion::url_de_autorizacion("https://p.k.com/base?x=1", "r", "s", "n", "c", true);
  EXPECT_EQ(otra->rfind("https://p.k.com/base?x=1/oidc/authorize&response_type=code&", 0), 0u);
  EXPECT_TRUE(otra->ends_with("&code_challenge_method=S256&prompt=login"));
  // An IPv6 panel address gives a URL that reads back as one.
  auto v6 = sesion::url_de_autorizacion("https://[::1]:9", "r", "s", "n", "c", false);
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->rfind("https://[::1]:9/oidc/authorize?response_type=code&", 0), 0u) << *v6;
  auto leida = base::url::analizar(*v6);
  ASSERT_TRUE(leida) << *v6;
  EXPECT_EQ(leida->origen(), "https://[::1]:9");
  // A panel URL with no host fails before any URL is built.
  auto mala = sesion::url_de_autorizacion("https://", "r", "s", "n", "c", false);
  ASSERT_FALSE(mala);
  EXPECT_EQ(mala.error().mensaje().rfind("error interno: url del panel: ", 0), 0u);
}

}  // namespace
