#pragma once
// A fake of polkit's authority, for tests and for test builds only (the desktop smoke test stands
// it in for the system prompt, which needs a system bus and a person). It answers every check
// with the scripted answer and records the reasons it was asked with.
#include <mutex>
#include <string>
#include <vector>

#include "platform/secret_store.hpp"

namespace zqr::host {

class FakePolkitAuthority : public PolkitAuthority {
 public:
  // "approve", "cancel" (the dialog dismissed), "no-agent", "refuse", "no-polkit"; anything else
  // refuses.
  explicit FakePolkitAuthority(const std::string& script = "approve") { play(script); }

  void play(const std::string& script) {
    std::lock_guard lock(mutex_);
    next_ = PolkitAnswer{};
    known_ = script != "no-polkit";
    if (script == "approve") next_.authorized = true;
    else if (script == "cancel") next_.dismissed = true;
    else if (script == "no-agent") next_.challenge = true;
    else if (script == "no-polkit") next_ = PolkitAnswer{.errorDomain = "g-dbus-error-quark", .errorCode = 2};
  }
  void answer(PolkitAnswer next) {
    std::lock_guard lock(mutex_);
    next_ = next;
  }
  std::vector<std::string> reasons() {
    std::lock_guard lock(mutex_);
    return reasons_;
  }

  bool knowsAction(const std::string& actionId) override {
    std::lock_guard lock(mutex_);
    return known_ && actionId == kUnlockAction;
  }
  PolkitAnswer check(const std::string& actionId, const std::string& reason) override {
    std::lock_guard lock(mutex_);
    reasons_.push_back(reason);
    if (actionId != kUnlockAction) return PolkitAnswer{.errorDomain = "polkit-error-quark", .errorCode = 0};
    return next_;
  }

 private:
  std::mutex mutex_;
  PolkitAnswer next_;
  bool known_ = true;
  std::vector<std::string> reasons_;
};

}  // namespace zqr::host
