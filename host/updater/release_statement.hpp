#pragma once
// The release statement: the line a release signs as its archive's minisign trusted comment,
// binding the archive to its version, its platform and its BLAKE2b-512 digest:
//
//   zentrovale-vault-update/1 version=0.2.0 platform=linux-x86_64 blake2b-512=<128 hex digits>
//
// One form only (this order, single spaces, lowercase hex), so a statement reads one way and
// any other comment, such as minisign's default or an older release's, is refused.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zqr::host {

inline constexpr const char* kReleaseStatementTag = "zentrovale-vault-update/1";

struct ReleaseStatement {
  std::string version;   // a semantic version
  std::string platform;  // operating system and processor, joined by a hyphen ("linux-x86_64")
  std::array<std::uint8_t, 64> blake2b512{};
};

// Nothing when `comment` is not a release statement.
std::optional<ReleaseStatement> parseReleaseStatement(const std::string& comment);

}  // namespace zqr::host
