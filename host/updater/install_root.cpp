/*
 * Installs an update in stages, with one lock held from construction to destruction. A caller
 * makes a staging folder, unpacks the archive into it and passes the resulting folder to activate,
 * which renames it into place, repoints `current` and deletes old versions. The object must
 * outlive these steps, because its destructor deletes the staging folders before it releases the
 * lock. Failed steps throw InstallError.
 */
#include "updater/install_root.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "updater/semver.hpp"

namespace zqr::host {
namespace fs = std::filesystem;
namespace {

constexpr const char* kStagingPrefix = ".staging-";
constexpr long long kMaxUnpackedBytes = 1LL << 30;
constexpr int kMaxEntries = 20000;

[[noreturn]] void failSystem(const std::string& what, int error) {
  throw InstallError("The update could not be installed: " + what + ": " + std::strerror(error) + ".");
}

// A relative path that stays inside the folder it is unpacked into.
bool staysInside(const std::string& path) {
  // Any ".." component is refused, even in "a/../b", which would end up inside. "a..b" passes
  // because whole components are compared.
  if (path.empty() || path[0] == '/') return false;
  for (const auto& part : fs::path(path))
    if (part == "..") return false;
  return true;
}

// syncfs flushes the whole file system that holds `dir`, so one call covers the contents of a
// renamed tree as well as the rename.
void syncFolder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);  // the new version's files reach the disk before `current` names them
  ::close(fd);
}

}  // namespace

std::optional<fs::path> InstallRoot::ofRunningProgram() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // For <root>/0.1.0/bin/<program>, two steps up give <root>/0.1.0 and one more gives the root.
  fs::path versionDir = exe.parent_path().parent_path();
  fs::path root = versionDir.parent_path();
  if (exe.parent_path().filename() != "bin" || !fs::is_symlink(root / "current", ec)) return std::nullopt;
  if (!fs::equivalent(fs::canonical(root / "current", ec), versionDir, ec) || ec) return std::nullopt;
  return root;
}

InstallRoot::InstallRoot(fs::path root) : root_(std::move(root)) {
  lockFd_ = ::open((root_ / ".update.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) failSystem("the update lock", errno);
  // LOCK_NB makes a second install fail at once instead of waiting. The kernel drops the lock with
  // the last descriptor, also when the process is killed, so a leftover lock file blocks nobody.
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    throw InstallError("An update is already being installed.");
  }
  // A killed install leaves its staging folder and perhaps a half-made link; neither is in use.
  std::error_code ec;
  // Deleting by prefix is right only under the lock, since the staging folder of a live install
  // has the same prefix.
  for (const auto& entry : fs::directory_iterator(root_, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(kStagingPrefix, 0) == 0 || name.rfind(".current-", 0) == 0) fs::remove_all(entry.path(), ec);
  }
}

InstallRoot::~InstallRoot() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root_, ec))
    if (entry.path().filename().string().rfind(kStagingPrefix, 0) == 0) fs::remove_all(entry.path(), ec);
  if (lockFd_ >= 0) ::close(lockFd_);
}

fs::path InstallRoot::makeStaging() {
  std::string pattern = (root_ / (std::string(kStagingPrefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X in place, so `pattern` then holds the real path.
  if (!::mkdtemp(pattern.data())) failSystem("a temporary folder", errno);
  return pattern;
}

fs::path InstallRoot::unpack(const fs::path& archivePath, const fs::path& into, const std::string& program) {
  const InstallError unreadable("The update archive can't be unpacked.");
  std::unique_ptr<archive, decltype(&archive_read_free)> in(archive_read_new(), archive_read_free);
  std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_disk_new(), archive_write_free);
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Entries get absolute paths under `into`, so libarchive's own absolute-path and link checks
  // would refuse them (or a home folder behind a link); every name and link target is checked
  // below instead: relative, without "..", so nothing written can land outside `into`.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(in.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK) throw unreadable;
  long long total = 0;
  int entries = 0;
  archive_entry* entry = nullptr;
  int rc;
  // A libarchive warning also ends this loop, and the ARCHIVE_EOF check after it then refuses the
  // archive.
  while ((rc = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
    if (++entries > kMaxEntries) throw unreadable;
    std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    auto type = archive_entry_filetype(entry);
    if (!staysInside(name) || archive_entry_hardlink(entry) ||
        (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
      throw unreadable;
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !staysInside(target)) throw unreadable;
    }
    // Adds the size the header declares before the entry is created, so the entry that passes the
    // cap is never written.
    total += archive_entry_size(entry);
    if (total > kMaxUnpackedBytes) throw InstallError("The update is larger than allowed.");
    // The mask also drops write access for group and others: 0664 becomes 0644 and 06777 becomes
    // 0755.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);  // never set-id bits
    std::string target = (into / name).string();
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) throw unreadable;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int r;
    while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK)
      if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) throw unreadable;
    if (r != ARCHIVE_EOF || archive_write_finish_entry(out.get()) != ARCHIVE_OK) throw unreadable;
  }
  if (rc != ARCHIVE_EOF || archive_write_close(out.get()) != ARCHIVE_OK) throw unreadable;

  std::vector<fs::path> top;
  for (const auto& e : fs::directory_iterator(into)) top.push_back(e.path());
  std::error_code ec;
  // The top folder must not be a link, because activate renames it to the version's name and would
  // then move only the link.
  if (top.size() != 1 || fs::is_symlink(top[0], ec) || !fs::is_directory(top[0], ec) ||
      !fs::is_regular_file(top[0] / "bin" / program, ec) || ::access((top[0] / "bin" / program).c_str(), X_OK) != 0)
    throw InstallError("The update archive doesn't hold the program.");
  return top[0];
}

fs::path InstallRoot::activate(const fs::path& unpacked, const std::string& version, const std::string& keep,
                               const std::string& program) {
  fs::path target = root_ / version;
  fs::path current = root_ / "current";
  std::error_code ec;
  // When `current` already names this version, its folder may be in use and must not be deleted.
  // The move and relink are skipped, and the unpacked copy is left for the destructor.
  bool alreadyCurrent = fs::exists(target, ec) && fs::equivalent(current, target, ec);
  if (!alreadyCurrent) {
    fs::remove_all(target, ec);  // an earlier, unfinished attempt at this version
    if (::rename(unpacked.c_str(), target.c_str()) != 0) failSystem(target.string(), errno);
    syncFolder(root_);
    fs::path link = root_ / (".current-" + std::to_string(::getpid()));
    fs::remove(link, ec);
    // symlink can't replace an existing name, so the link is made under a temporary one. The
    // rename then swaps `current` in one step, and a reader sees either the old target or the new.
    if (::symlink(version.c_str(), link.c_str()) != 0) failSystem(link.string(), errno);
    if (::rename(link.c_str(), current.c_str()) != 0) failSystem(current.string(), errno);
    syncFolder(root_);
  }
  for (const auto& e : fs::directory_iterator(root_, ec)) {
    std::string name = e.path().filename().string();
    // With version 0.3.0 and keep 0.2.0, a folder 0.1.0 is removed. `current` and the lock file
    // stay because their names do not parse as versions.
    if (name != version && name != keep && SemVer::parse(name) && !fs::is_symlink(e.path(), ec))
      fs::remove_all(e.path(), ec);
  }
  return current / "bin" / program;
}

}  // namespace zqr::host
