// The product view registry.
#pragma once

#include "error.hpp"

namespace kestrova {

struct Productos {};

}  // namespace kestrova
