// The importers make item ids with the crypto library, which the program starts at boot.
#include "crypto/sodium_init.hpp"

namespace {
const bool sodiumStarted = (zqr::crypto::initSodium(), true);
}  // namespace
