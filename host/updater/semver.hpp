#pragma once
// Semantic versions as the update manifest and the running program name them.
#include <optional>
#include <string>
#include <vector>

namespace zqr::host {

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers after "-"; build data is dropped

  // MAJOR.MINOR.PATCH[-pre][+build]; nothing else (no leading "v", no missing parts).
  static std::optional<SemVer> parse(const std::string& text);
};

// <0, 0 or >0 by semantic-version precedence (a pre-release sorts before its release).
int compareVersions(const SemVer& a, const SemVer& b);

}  // namespace zqr::host
