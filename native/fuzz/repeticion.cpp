// Replays corpus files through a fuzz target without the fuzzing engine: every file named, and every file
// inside each folder named, in name order. A broken property aborts the process.
#include "objetivo.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> archivos;
  for (int i = 1; i < argc; ++i) {
    const fs::path p(argv[i]);
    if (fs::is_directory(p)) {
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) archivos.push_back(e.path());
    } else {
      archivos.push_back(p);
    }
  }
  std::sort(archivos.begin(), archivos.end());
  if (archivos.empty()) {
    std::fprintf(stderr, "no corpus inputs\n");
    return 1;
  }
  for (const auto& a : archivos) {
    std::ifstream f(a, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%zu inputs replayed\n", archivos.size());
  return 0;
}
