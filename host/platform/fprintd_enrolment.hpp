#pragma once
// Whether the fingerprint daemon (fprintd, on the system bus) has a finger enrolled for the user
// running the app: then the system prompt asks for a finger, and quick unlock is named for it.
#include "platform/secret_store.hpp"

namespace zqr::host {

class FprintdEnrolment : public FingerprintEnrolment {
 public:
  bool enrolled() override;
};

}  // namespace zqr::host
