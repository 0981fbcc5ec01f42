#pragma once
// The folder a portable installation lives in, and the on-disk half of an update:
//
//   <root>/0.1.0/bin/zentrovale-vault    one folder per installed version
//   <root>/current -> 0.1.0               the version that starts (a relative symbolic link)
//   <root>/.update.lock                   held while an update is installed
//   <root>/.staging-XXXXXX/               a temporary folder: download, check, unpack
//
// A new version is unpacked in the staging folder, moved next to the running one with one rename
// and started by replacing `current` with another rename, so an install that stops at any point
// leaves `current` naming a complete version.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace zqr::host {

// A step of the install that failed; the message is a sentence for the person updating.
struct InstallError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class InstallRoot {
 public:
  // The root of the running program (…/<version>/bin/<program> with …/current beside), or nothing
  // for a program installed another way (a package, a build folder).
  static std::optional<std::filesystem::path> ofRunningProgram();

  // Takes the update lock (InstallError when another install holds it) and clears what an
  // interrupted install left behind.
  explicit InstallRoot(std::filesystem::path root);
  ~InstallRoot();
  InstallRoot(const InstallRoot&) = delete;
  InstallRoot& operator=(const InstallRoot&) = delete;

  // A new temporary folder inside the root (same file system, so its contents can be renamed in).
  std::filesystem::path makeStaging();

  // Unpacks a .tar.gz into `into` (paths that leave it, links and special files are refused).
  // Returns the archive's single top-level folder, which must hold bin/<program>.
  std::filesystem::path unpack(const std::filesystem::path& archive, const std::filesystem::path& into,
                               const std::string& program);

  // Moves `unpacked` to <root>/<version>, points `current` at it, removes other versions but
  // `keep`, and returns the program path through `current`.
  std::filesystem::path activate(const std::filesystem::path& unpacked, const std::string& version,
                                 const std::string& keep, const std::string& program);

  const std::filesystem::path& path() const { return root_; }

 private:
  std::filesystem::path root_;
  int lockFd_ = -1;
};

}  // namespace zqr::host
