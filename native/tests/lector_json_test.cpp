#include "nucleo/lector_json.hpp"

#include <gtest/gtest.h>

using kestrova::lector_json::Claves;
using kestrova::lector_json::leer;
using namespace std::string_literals;

namespace {

TEST(LectorJson, WholeTextIsOneValue) {
  struct Caso {
    std::string texto;
    Claves claves;
    const char* valor;  // the value's dump, or nullptr when the text is refused
    const char* error;  // the start of the description when refused
  };
  const Caso casos[] = {
      {R"( {"a":[1,{"b":null}]} )", Claves::unicas, R"({"a":[1,{"b":null}]})", nullptr},
      {"\t7\r\n", Claves::unicas, "7", nullptr},
      {R"({"a":1}{"a":2})", Claves::unicas, nullptr, "[json.exception.parse_error"},
      {"", Claves::unicas, nullptr, "[json.exception.parse_error"},
      // a NUL byte ends nothing: whatever follows it is still part of the text
      {"{\"tema\":\"claro\"}\0{\"tema\":\"oscuro\"}"s, Claves::unicas, nullptr,
       "parse error at line 1, column 17: NUL byte"},
      {"[1,\n 2]\0"s, Claves::repetidas, nullptr, "parse error at line 2, column 4: NUL byte"},
      {"\"a\0b\""s, Claves::unicas, nullptr, "parse error at line 1, column 3: NUL byte"},
      {"\0"s, Claves::unicas, nullptr, "parse error at line 1, column 1: NUL byte"},
      // repeated keys, however written, at any depth; the same key in sibling objects is fine
      {R"({"a":1,"\u0061":2})", Claves::unicas, nullptr, "duplicate field `a`"},
      {R"({"x":[{"k":1,"k":2}]})", Claves::unicas, nullptr, "duplicate field `k`"},
      {R"({"x":[{"k":1},{"k":2}],"k":3})", Claves::unicas, R"({"x":[{"k":1},{"k":2}],"k":3})", nullptr},
      {R"({"a":1,"b":2,"a":3})", Claves::repetidas, R"({"a":3,"b":2})", nullptr},
  };
  for (const auto& c : casos) {
    auto r = leer(c.texto, c.claves);
    if (c.valor) {
      ASSERT_TRUE(r) << c.texto << ": " << r.error();
      EXPECT_EQ(r->dump(), c.valor);
    } else {
      ASSERT_FALSE(r) << c.texto;
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
  }
}

}  // namespace
