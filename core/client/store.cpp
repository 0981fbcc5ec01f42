/*
 * Keeps text values under string keys, in a map or in one JSON object on disk. A change to the
 * disk store reads the whole object, alters one member and writes everything back through a
 * temporary file and a rename. Nothing read is cached between calls; only the two paths, fixed at
 * construction, are held. Named files use the same write path but skip the JSON, while the base
 * class maps them onto ordinary keys.
 */
#include "client/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zqr::client {
namespace {

using Json = nlohmann::json;

// An absent file and a damaged one give different results: an empty object for the first, nullopt
// for the second. Callers rely on this to tell whether there is content they could not read.
std::optional<Json> readObject(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Json::object();  // no file yet: an empty store
  std::stringstream text;
  text << in.rdbuf();
  // The last argument turns parse exceptions off; bad text gives a discarded value, tested on the
  // next line.
  Json parsed = Json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// A single write may take only part of the data. If 4 of 10 bytes go out, `p` moves on by 4 and
// the loop tries the remaining 6.
bool writeAll(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces `file` with `text` or leaves it untouched. The temporary file is created fresh
// (O_EXCL) and never through a link (O_NOFOLLOW), and must be owner-only before the text goes in:
// the store holds account keys. Anything already at the temporary name, or a mode that cannot be
// made 0600, throws StoreError; other storage failures are swallowed like the store's reads.
void writeAtomically(const std::filesystem::path& folder, const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  // The temporary file sits beside the target because a rename is atomic only within one
  // filesystem. The process id keeps two processes from sharing a name.
  auto temp = file;
  temp += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST || errno == ELOOP) {
      throw StoreError("Could not save safely: " + temp.string() +
                       " is in the way (left by another program or an earlier crash). Remove it and try again.");
    }
    return;
  }
  struct stat st {};
  // The mode is read back rather than assumed from fchmod's success. The mask picks the group and
  // other bits: 0640 & 0077 is 0040, so such a file is refused while still empty.
  if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &st) != 0 || (st.st_mode & 0077) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw StoreError("Could not save safely: " + temp.string() + " cannot be made readable by its owner only.");
  }
  // The data is flushed before the rename, so the final name doesn't come to point at text that
  // has not reached the disk.
  bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is released even when the write
  // failed.
  ok = (::close(fd) == 0) && ok;
  // On failure the old file stays in place, and the temporary one goes so that O_EXCL doesn't
  // block this process's next save.
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace

std::optional<std::string> Store::readFile(const std::string& name) { return get("zqr.file:" + name); }
void Store::writeFile(const std::string& name, const std::string& text) { set("zqr.file:" + name, text); }
void Store::removeFile(const std::string& name) { remove("zqr.file:" + name); }

std::optional<std::string> MemoryStore::get(const std::string& key) {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}
void MemoryStore::set(const std::string& key, const std::string& value) { values_[key] = value; }
void MemoryStore::remove(const std::string& key) { values_.erase(key); }

// `file_` is built from the member `folder_`, not the moved-from parameter, which relies on
// `folder_` being declared first.
FileStore::FileStore(std::filesystem::path folder) : folder_(std::move(folder)), file_(folder_ / "store.json") {}

std::optional<std::string> FileStore::get(const std::string& key) {
  try {
    auto all = readObject(file_);
    if (!all) return std::nullopt;
    auto it = all->find(key);
    if (it == all->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  } catch (...) {
    return std::nullopt;
  }
}

void FileStore::set(const std::string& key, const std::string& value) {
  try {
    auto all = readObject(file_);
    // A damaged file is replaced rather than kept forever unusable.
    Json next = all ? std::move(*all) : Json::object();
    next[key] = value;
    writeAtomically(folder_, file_, next.dump());
  } catch (const StoreError&) {
    throw;
  } catch (...) {
  }
}

void FileStore::remove(const std::string& key) {
  try {
    auto all = readObject(file_);
    // Unlike set, a damaged file is left as it is here, and a key that isn't there costs no
    // rewrite.
    if (!all || !all->contains(key)) return;
    all->erase(key);
    writeAtomically(folder_, file_, all->dump());
  } catch (const StoreError&) {
    throw;
  } catch (...) {
  }
}

std::optional<std::string> FileStore::readFile(const std::string& name) {
  std::ifstream in(folder_ / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) return std::nullopt;
  // An empty file gives an empty string, distinct from the nullopt of one that can't be opened.
  return text.str();
}

void FileStore::writeFile(const std::string& name, const std::string& text) {
  try {
    writeAtomically(folder_, folder_ / name, text);
  } catch (const StoreError&) {
    throw;
  } catch (...) {
  }
}

void FileStore::removeFile(const std::string& name) {
  std::error_code ec;
  // The error_code form reports failure without throwing, and a file already gone is no error.
  std::filesystem::remove(folder_ / name, ec);
}

// A variable set to an empty string counts as unset. With neither variable usable, the folder
// depends on the directory the program runs in.
std::filesystem::path defaultDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "zentrovale";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "zentrovale";
  return std::filesystem::current_path() / ".zentrovale";
}

}  // namespace zqr::client
