#pragma once
// Test support for the self-updater: keys and signatures from the real `minisign` tool, .tar.gz
// archives written with libarchive, a portable installation in a temporary folder, and a loopback
// HTTP server that publishes a manifest and archives (and can stall half-way through one).
#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace update_fixture {
namespace fs = std::filesystem;

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const fs::path& p, const std::string& body, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << body;
  fs::permissions(p, perms);
}

// Runs a shell command; returns its standard output, throws when it fails.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
  return out;
}

inline std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

inline std::string toBase64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

inline std::string fromBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t n = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &n,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("bad base64");
  out.resize(n);
  return out;
}

// A minisign key pair made by the real tool (no password).
class MinisignKey {
 public:
  explicit MinisignKey(fs::path dir) : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    run("minisign -G -W -p " + quote(dir_ / "key.pub") + " -s " + quote(dir_ / "key.sec") + " >/dev/null");
  }
  // The value a build carries: the base64 of the whole public key file.
  std::string buildSetting() const { return toBase64(readFile(dir_ / "key.pub")); }
  // The text of the .minisig file for `file`, with `trustedComment` (no single quotes).
  std::string sign(const fs::path& file, const std::string& trustedComment, bool legacy = false) const {
    fs::path sig = file.string() + ".minisig";
    fs::remove(sig);
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quote(dir_ / "key.sec") + " -m " + quote(file) +
        " -x " + quote(sig) + " -t " + quote(trustedComment) + " >/dev/null");
    return readFile(sig);
  }

 private:
  fs::path dir_;
};

// The BLAKE2b-512 digest of a file, in lowercase hex.
inline std::string blake2b512Hex(const fs::path& file) {
  auto body = readFile(file);
  unsigned char digest[64];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(body.data()), body.size(), nullptr, 0);
  char hex[129];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

// The trusted comment a release signs (what scripts/release/make-release.sh writes): its version,
// platform and the digest of `archive`.
inline std::string releaseStatement(const std::string& version, const fs::path& archive,
                                    const std::string& platform = "linux-x86_64") {
  return "zentrovale-vault-update/1 version=" + version + " platform=" + platform + " blake2b-512=" + blake2b512Hex(archive);
}

// The lines of a .minisig text, and its key id (bytes 2..9 of the second line's record).
inline std::vector<std::string> sigLines(const std::string& sig) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = sig.find('\n', start)) != std::string::npos; start = nl + 1) lines.push_back(sig.substr(start, nl - start));
  if (start < sig.size()) lines.push_back(sig.substr(start));
  return lines;
}
inline std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}
inline std::string withKeyId(const std::string& sig, const std::string& keyId) {
  auto lines = sigLines(sig);
  auto record = fromBase64(lines[1]);
  record.replace(2, 8, keyId);
  lines[1] = toBase64(record);
  return joinLines(lines);
}
inline std::string keyIdOf(const std::string& sig) { return fromBase64(sigLines(sig)[1]).substr(2, 8); }

struct Entry {
  std::string path;
  std::string body;
  int mode = 0644;
  std::string linkTarget;  // a symbolic link when set
  bool directory = false;
};

inline void writeTarGz(const fs::path& out, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, out.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write archive");
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    if (e.directory) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else if (!e.linkTarget.empty()) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.linkTarget.c_str());
      archive_entry_set_perm(entry, 0777);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, e.mode);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.body.size()));
    }
    archive_write_header(a, entry);
    if (!e.body.empty()) archive_write_data(a, e.body.data(), e.body.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// A stand-in program for a version: prints "running VERSION" and its arguments.
inline std::string programScript(const std::string& version) {
  return "#!/bin/sh\necho \"running " + version + " $*\"\n";
}

// The release archive of `version`, padded with bytes that do not compress, so a download takes
// more than one piece.
inline std::vector<Entry> releaseEntries(const std::string& version) {
  std::string top = "zentrovale-vault-" + version + "-linux-x86_64/";
  std::string padding(256 * 1024, '\0');
  std::mt19937 noise(7);
  for (auto& c : padding) c = static_cast<char>(noise());
  return {{top, "", 0755, "", true},
          {top + "bin/zentrovale-vault", programScript(version), 0755},
          {top + "share/padding.bin", padding}};
}

// A portable installation of `version`: <root>/<version>/bin/zentrovale-vault, current -> version.
inline void installVersion(const fs::path& root, const std::string& version) {
  writeFile(root / version / "bin" / "zentrovale-vault", programScript(version), fs::perms::owner_all);
  fs::create_directory_symlink(version, root / "current");
}

// What an install may change: every path under the root (the lock file aside) and the link.
inline std::vector<std::string> snapshot(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    auto rel = it->path().lexically_relative(root).string();  // not through links
    if (rel == ".update.lock") continue;
    if (it->is_symlink()) {
      out.push_back(rel + " -> " + fs::read_symlink(it->path()).string());
      it.disable_recursion_pending();
    } else {
      out.push_back(rel);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A loopback server publishing files; a file can redirect, fail, or stall after half its bytes.
class UpdateServer {
 public:
  struct File {
    std::string body;
    int status = 200;
    std::string location;     // a redirect when set
    bool stallHalfway = false;  // send half, then hang until the server stops
  };

  UpdateServer() {
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      File file;
      {
        std::lock_guard lock(mutex_);
        auto it = files_.find(req.path);
        if (it == files_.end()) {
          res.status = 404;
          return;
        }
        file = it->second;
      }
      res.status = file.status;
      if (!file.location.empty()) res.set_header("Location", file.location);
      if (!file.stallHalfway) {
        res.set_content(file.body, "application/octet-stream");
        return;
      }
      auto body = std::make_shared<std::string>(file.body);
      res.set_content_provider(body->size(), "application/octet-stream",
                               [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) return sink.write(body->data(), body->size() / 2);
                                 while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 return false;
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~UpdateServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  void put(const std::string& path, File file) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(file);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, File> files_;
  std::atomic<bool> stopping_{false};
};

}  // namespace update_fixture
