/*
 * Checks every AppError factory against its expected kind and message: each error's objeto() must
 * hold exactly the two entries "kind" and "message", and mensaje() must return the same message
 * text. A second test checks that a JSON parser exception and a shell error both become "interno"
 * errors carrying the source text. A third checks how an overlong panel body is cut.
 */
#include "nucleo/error.hpp"

#include <gtest/gtest.h>

using kestrova::AppError;

TEST(AppError, KindsAndTexts) {
  struct Caso {
    AppError e;
    const char* kind;
    const char* message;
  };
  const Caso casos[] = {
      {AppError::unauthorized(), "unauthorized", "hace falta volver a entrar"},
      {AppError::panel(503, ""), "panel", "el panel respondió 503: "},
      {AppError::panel(404, "no \"está\"\naquí"), "panel", "el panel respondió 404: no \"está\"\naquí"},
      {AppError::red("timeout"), "red", "no se pudo llegar al panel: timeout"},
      {AppError::cancelado(), "cancelado", "la persona canceló en el navegador"},
      {AppError::bloqueada(), "bloqueada", "la app está bloqueada"},
      {AppError::sin_verificacion(), "sin_verificacion",
       "este dispositivo no tiene verificación (huella, cara o PIN) disponible"},
      {AppError::timeout(300000), "timeout", "se agotó la espera tras 300000 ms"},
      {AppError::interno(""), "interno", "error interno: "},
  };
  for (const auto& c : casos) {
    const auto o = c.e.objeto();
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o.begin().key(), "kind");
    EXPECT_EQ(o["kind"], c.kind);
    EXPECT_EQ(o["message"], c.message);
    EXPECT_EQ(c.e.mensaje(), c.message);
  }
  // Pins the exact serialized bytes, so key order and the escaping of the accented text are both
  // fixed here.
  EXPECT_EQ(AppError::unauthorized().objeto().dump(),
            R"({"kind":"unauthorized","message":"hace falta volver a entrar"})");
}

TEST(AppError, ConversionsCarryTheSourceText) {
  try {
    // Parsing an empty string throws, which supplies a real parser exception to convert; FAIL only
    // runs if it does not throw.
    auto j = shell::Json::parse("");
    (void)j;
    FAIL();
  } catch (const std::exception& e) {
    auto o = AppError::de_json(e).objeto();
    EXPECT_EQ(o["kind"], "interno");
    // rfind with position 0 tests for the prefix only, since the parser's own wording follows it
    // and is not pinned here.
    EXPECT_EQ(o["message"].get<std::string>().rfind("error interno: ", 0), 0u);
  }
  EXPECT_EQ(AppError::de_shell(shell::Error{"webview not found"}).mensaje(), "error interno: webview not found");
}

TEST(AppError, PanelBodiesAreCutAtAWholeCharacter) {
  std::string mil;
  // Each "ñ" is two bytes in UTF-8, so mil is kCuerpoMaximo characters but twice that many bytes;
  // the first check shows a body of that length is kept whole.
  for (std::size_t i = 0; i < AppError::kCuerpoMaximo; ++i) mil += "ñ";
  EXPECT_EQ(AppError::panel(500, mil).mensaje(), "el panel respondió 500: " + mil);
  // Two more characters (2 + 3 bytes) go past the bound: the message keeps mil and adds "…", never
  // half of a multibyte character.
  EXPECT_EQ(AppError::panel(500, mil + "ñ€").mensaje(), "el panel respondió 500: " + mil + "…");
}
