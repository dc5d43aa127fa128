// Re-entry after a lost product session.
#pragma once

#include "error.hpp"

namespace kestrova {

// The notice after a forced sign-out.
struct AvisoDeSesion {};
// Saved URL fragments per product key.
struct HashPendiente {};

}  // namespace kestrova
