#pragma once
// The security report: what to fix across every item the user can see, and a
// score from 0 to 100. Computed entirely on the device.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "items/item.hpp"

namespace zqr::items {

// In the order the report's tabs list them.
enum class HealthKind { breached, weak, reused, expired, unsecuredWebsite, twoFactor, old, expiring, duplicate, passkey };
inline constexpr size_t kHealthKindCount = 10;

std::string_view healthKindName(HealthKind kind);  // "Breached", "Two-factor available", ...
int healthSeverity(HealthKind kind);                // 0 to 4, higher is worse
std::string_view healthTone(HealthKind kind);       // red, amber, blue, gray or green
int healthPenalty(HealthKind kind);

struct HealthEntry {
  const Item* item;
  std::string vaultId;
};

struct HealthIssue {
  int sev;
  HealthKind kind;
  std::string_view tone;
  const Item* item;  // points into the entries the report was built from
  std::string vaultId;
  std::string detail;
};

struct HealthReport {
  std::vector<HealthIssue> issues;  // worst first; equal severities in the order raised
  int checked = 0;                  // live items with a primary password
  int score = 100;
  std::string_view label;
  std::array<int, kHealthKindCount> counts{};

  int count(HealthKind kind) const { return counts[static_cast<size_t>(kind)]; }
};

// Item id to the number of times its primary password was seen in breaches.
using BreachCounts = std::unordered_map<std::string, int64_t>;

HealthReport buildHealthReport(std::span<const HealthEntry> entries, const BreachCounts& breaches, int64_t now);

// "Excellent" from 85, "Good" from 70, "Fair" from 50, else "Needs work".
std::string_view healthLabel(int score);

// 100 − 100 × penalty / max(12 × passwords, 40), rounded half up, at least 0;
// 100 when there are no passwords.
int healthScore(int64_t penalty, int64_t passwords);

}  // namespace zqr::items
