// Every test in this binary runs with the crypto library started, as the program does at boot.
#include "crypto/sodium_init.hpp"

namespace {
const bool sodiumStarted = (zqr::crypto::initSodium(), true);
}  // namespace
