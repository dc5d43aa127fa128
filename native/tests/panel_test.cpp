// The panel base URL from the environment, read on every call.
#include "nucleo/panel.hpp"
#include "apoyo.hpp"

#include <gtest/gtest.h>

namespace panel = kestrova::panel;

namespace {

TEST(PanelUrl, FromTheEnvironmentOrTheDefault) {
  const std::string base(panel::predeterminada());
  struct Caso {
    std::optional<std::string> valor;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {std::nullopt, base},
      {"http://otro.example", base},
      {"HTTPS://otro.example", base},
      {"Https://otro.example", base},
      {"https://", base},
      {"https://otro.example", "https://otro.example"},
      {"https://otro.example///", "https://otro.example"},
      {"https://otro.example:8443/base/", "https://otro.example:8443/base"},
      {"https:///", "https:"},
      {"https://otro.example/ ", "https://otro.example/ "},
      {" https://otro.example", base},
      {"https://otro.example/\xff", base},  // not valid UTF-8
      {"https://no es una url", "https://no es una url"},
  };
  for (const auto& c : casos) {
    // A fresh Entorno for each case sets the variable to that case's value, and nullopt is the
    // unset case.
    prueba::Entorno e("KESTROVA_PANEL_URL", c.valor);
    EXPECT_EQ(panel::url(), c.esperado) << c.valor.value_or("<sin valor>");
  }
}

TEST(PanelUrl, ReadsTheEnvironmentOnEveryCall) {
  prueba::Entorno a("KESTROVA_PANEL_URL", "https://uno.example/");
  EXPECT_EQ(panel::url(), "https://uno.example");
  // b is made while a still lives, and the second value must come back, so a result from the first
  // call is never reused.
  prueba::Entorno b("KESTROVA_PANEL_URL", "https://dos.example");
  EXPECT_EQ(panel::url(), "https://dos.example");
}

}  // namespace
