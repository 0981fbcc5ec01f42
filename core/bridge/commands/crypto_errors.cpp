// The crypto area's typed error as the UI sees it.
#include "bridge/error_object.hpp"
#include "crypto/envelope.hpp"

namespace {
zqr::bridge::ErrorTranslation decryptError([](const std::exception_ptr& error) {
  return zqr::bridge::translateAs<zqr::crypto::DecryptError>(
      error, [](const zqr::crypto::DecryptError& e) { return zqr::bridge::decryptErrorObject(e.what()); });
});
}  // namespace
