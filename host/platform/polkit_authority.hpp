#pragma once
// polkit's authority on the system bus (libpolkit-gobject): the owner check of quick unlock. The
// subject is this process's own connection to the system bus, so polkit asks the agent of the
// user's session, which PAM turns into a fingerprint or password prompt.
#include "platform/secret_store.hpp"

namespace zqr::host {

class SystemPolkitAuthority : public PolkitAuthority {
 public:
  bool knowsAction(const std::string& actionId) override;
  PolkitAnswer check(const std::string& actionId, const std::string& reason) override;
};

}  // namespace zqr::host
