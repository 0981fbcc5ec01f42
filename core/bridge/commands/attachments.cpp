// Attachment download for the item view: the file of a held item fetched, decrypted, and handed
// to the UI as base64 (a browser download, or the desktop host's save) or written straight to a
// path the host chose.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "bridge/client_holder.hpp"
#include "crypto/encoding.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::holder;
using zqr::bridge::settle;
namespace client = zqr::client;

zqr::bridge::TypeRegistration attachmentType({
    .name = "AttachmentData",
    .ts = "{ name: string; type: string; size: number; base64: string }",
});

// Never replaces an existing file; a partly written file is removed.
void writeNew(const std::filesystem::path& path, const zqr::SecretBytes& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::runtime_error(std::string("The file could not be saved: ") + std::strerror(errno) + ".");
  std::size_t done = 0;
  int failure = 0;
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = errno ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!failure && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && !failure) failure = errno;
  if (failure) {
    ::unlink(path.c_str());
    throw std::runtime_error(std::string("The file could not be saved: ") + std::strerror(failure) + ".");
  }
}

asio::awaitable<json> download(std::shared_ptr<client::VaultClient> c, json file, std::optional<std::string> path) {
  const std::string name = file.value("name", "");
  const std::string type = file.value("type", "");
  auto bytes = co_await c->downloadAttachment(std::move(file));
  json out = json::object();
  out["name"] = name;
  out["size"] = bytes.size();
  if (path) {
    writeNew(*path, bytes);
    out["path"] = *path;
  } else {
    out["type"] = type.empty() ? std::string("application/octet-stream") : type;
    out["base64"] = zqr::crypto::toBase64(bytes);
  }
  co_return out;
}

AsyncCommand downloadAttachment(
    {.name = "downloadAttachment",
     .summary = "Fetches and decrypts an attachment of a held item: the bytes as base64, or, with `path` (an "
                "absolute path the host chose), written to that new file (an existing file is never replaced).",
     .args = "{ itemId: string; fileId: string; path?: string }",
     .result = "AttachmentData | { name: string; size: number; path: string }",
     .errors = {"Item not found", "Attachment not found", "ApiError", "DecryptError", "The file could not be saved: …"}},
    [](std::shared_ptr<Call> call) {
      const auto& args = call->args();
      const auto itemId = zqr::bridge::requireString(args, "itemId");
      const auto fileId = zqr::bridge::requireString(args, "fileId");
      auto path = zqr::bridge::optionalString(args, "path");
      if (path && !std::filesystem::path(*path).is_absolute()) throw zqr::bridge::badArguments("path must be absolute");
      auto c = zqr::bridge::unlockedClient(call->session());
      const auto& files = zqr::bridge::heldEntry(*c, itemId).item.value("files", json::array());
      const json* file = nullptr;
      if (files.is_array())
        for (const auto& f : files)
          if (f.is_object() && f.value("id", "") == fileId) file = &f;
      if (!file) throw std::runtime_error("Attachment not found");
      settle(call, download(c, *file, std::move(path)), [](json out) { return out; });
    });

}  // namespace
