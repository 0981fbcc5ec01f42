// The tracker holds decrypted item entries as the UI last saw them: replacing, removing and
// forgetting them (lock) wipes them before their memory goes back to the heap.
#include <gtest/gtest.h>

#include <memory>

#include "bridge/change_tracker.hpp"
#include "crypto/tests/freed_memory_probe.hpp"

namespace zqr::bridge {
namespace {

using nlohmann::json;
// The probe searches freed memory for this exact text, so it has to be long and unlike anything
// else on the heap.
constexpr const char* kSecret = "correct-horse-battery-staple-4417";

json entry(const char* password) {
  return {{"item", {{"title", "Router"}, {"fields", {{"password", password}, {"username", "admin"}}}}}};
}

// A null forget marks a way that the test body carries out itself, chosen by the text in what.
// Renaming such a case without changing the matching branch would send it to the last branch,
// which calls the null pointer.
struct Case {
  const char* what;
  void (*forget)(ChangeTracker&);
};

class ChangeTrackerWipeTest : public ::testing::TestWithParam<Case> {};

TEST_P(ChangeTrackerWipeTest, ForgottenEntriesAreWipedBeforeTheirMemoryIsFreed) {
  // Held by pointer so that the "destroyed" case can end the tracker's life while the probe is
  // still watching.
  auto tracker = std::make_unique<ChangeTracker>(/*tombstoneLimit=*/0);
  tracker->upsert("a", entry(kSecret));
  // Built before the probe starts, and without the secret, so that the frees counted below come
  // from forgetting the old entry.
  json replacement = entry("not-the-secret");
  std::map<std::string, json> nothing;
  {
    zqr::testing::FreedMemoryProbe probe(kSecret);
    if (std::string_view(GetParam().what) == "replaced") {
      tracker->upsert("a", std::move(replacement));
    } else if (std::string_view(GetParam().what) == "replaced by replaceAll") {
      tracker->replaceAll(nothing);
    } else if (std::string_view(GetParam().what) == "destroyed") {
      tracker.reset();
    } else {
      GetParam().forget(*tracker);
    }
    EXPECT_EQ(probe.unwipedFrees(), 0u) << GetParam().what;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, ChangeTrackerWipeTest,
                         ::testing::Values(Case{"reset at lock", [](ChangeTracker& t) { t.reset(); }},
                                           Case{"removed", [](ChangeTracker& t) { t.remove("a"); }},
                                           Case{"replaced", nullptr}, Case{"replaced by replaceAll", nullptr},
                                           Case{"destroyed", nullptr}),
                         [](const auto& info) {
                           std::string name;
                           // gtest accepts only letters, digits and underscores in parameter
                           // names, so "reset at lock" becomes "reset_at_lock".
                           for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace zqr::bridge
