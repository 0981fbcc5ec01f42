#pragma once
// The self-updater: reads the service's manifest, compares versions, downloads the archive for
// this platform, checks its minisign signature against the key the build carries and installs it
// beside the running version (install_root.hpp). The manifest is not signed: an offer counts only
// when its signature's release statement (release_statement.hpp) names this platform, a version
// newer than the running one and the manifest's version, and, once downloaded, the archive's
// digest. It never announces anything itself; the host's update service turns its answers and
// errors into the page's events and messages.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "updater/minisign.hpp"

namespace zqr::host {

inline constexpr const char* kUpdateManifestPath = "/download/latest.json";
inline constexpr const char* kUpdatePlatform = "linux-x86_64";
inline constexpr const char* kProgramName = "zentrovale-vault";

// Any failure of a check or an install; the message is the text the page shows.
struct UpdateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct UpdaterSettings {
  std::string manifestUrl;     // the service's web origin + kUpdateManifestPath
  std::string publicKey;       // the build's key, as configured (surrounding white space allowed)
  std::string currentVersion;  // the running version
  // The installation to update; empty: the running program's own (InstallRoot::ofRunningProgram).
  std::filesystem::path installRoot;
};

// True when the build carries a key at all.
bool updater_configured(const std::string& publicKey);

struct UpdateOffer {
  std::string version;
  std::string current;
  std::optional<std::string> notes;
  std::string url;        // the archive for this platform
  std::string signature;  // its minisign signature, as text
};

class Updater {
 public:
  // build_updater: throws UpdateError when the key cannot be read.
  explicit Updater(UpdaterSettings settings);

  // The offer when the manifest names a newer version that its signature vouches for; throws
  // UpdateError (a signed version that is not newer than the running one among the refusals).
  std::optional<UpdateOffer> check() const;

  // Checks the offer's signature as check() does, downloads, verifies and installs; returns the
  // program to start. Throws UpdateError, leaving the running version in place.
  std::filesystem::path install(const UpdateOffer& offer) const;

 private:
  UpdaterSettings settings_;
  minisign::PublicKey key_;
};

// Replaces this process with `program`, handing it `args` (argv[1..]). Returns only on failure.
void relaunch(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace zqr::host
