// What every fuzz target shares: the entry point's signature and the check that ends the run when a
// property that must always hold does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano);

namespace fuzz {

inline std::string_view texto(const uint8_t* datos, size_t tamano) {
  return std::string_view(reinterpret_cast<const char*>(datos), tamano);
}

[[noreturn]] inline void roto(const char* que, const char* archivo, int linea) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", archivo, linea, que);
  std::abort();
}

}  // namespace fuzz

#define EXIGIR(c) ((c) ? (void)0 : fuzz::roto(#c, __FILE__, __LINE__))
