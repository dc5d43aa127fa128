// Downloads and recent documents.
#pragma once

#include "error.hpp"

namespace kestrova {

struct Descargas {};

}  // namespace kestrova
