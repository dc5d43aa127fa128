// One reader for JSON texts from files and answers: the whole byte string must be exactly one value
// (white space around it allowed), and a key repeated in an object refuses the text.
#pragma once

#include "nucleo/error.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace kestrova::lector_json {

enum class Claves {
  unicas,     // a key seen twice in the same object refuses the text
  repetidas,  // a repeated key is kept once, with its last value
};

// The value of `texto`, or the reader's description of the first fault (what and where; a repeated key
// reads "duplicate field `k`"). Every byte counts: a NUL byte anywhere refuses the text.
std::expected<Json, std::string> leer(std::string_view texto, Claves claves = Claves::unicas);

}  // namespace kestrova::lector_json
