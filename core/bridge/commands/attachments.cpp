// Attachments: upload for the editor (encrypted here under a new file key) and download for the
// item view (fetched, decrypted, and handed to the UI as base64 for a browser download or the
// desktop host's save, or written straight to a path the host chose).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "bridge/client_holder.hpp"
#include "bridge/file_argument.hpp"
#include "crypto/encoding.hpp"
#include "protocol/errors.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::holder;
using zqr::bridge::settle;
namespace client = zqr::client;

// Files over this size are refused before anything is encrypted or sent.
constexpr std::size_t kMaxAttachmentBytes = 10485760;

zqr::bridge::TypeRegistration fileEntryType({
    .name = "FileEntry",
    .ts = "{ id: string; name: string; size: number; type: string; key: string }",
});
zqr::bridge::TypeRegistration attachmentType({
    .name = "AttachmentData",
    .ts = "{ name: string; type: string; size: number; base64: string }",
});

// Never replaces an existing file; a partly written file is removed.
void writeNew(const std::filesystem::path& path, const zqr::SecretBytes& bytes) {
  // O_EXCL makes the open fail when anything already has this name, a symbolic link included,
  // which is how an existing file is never replaced. Mode 0600 keeps the decrypted content to the
  // owner.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::runtime_error(std::string("The file could not be saved: ") + std::strerror(errno) + ".");
  std::size_t done = 0;
  int failure = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than offered, so each pass resumes at done; an interrupted call
    // is simply repeated.
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 may come without an errno, and EIO then keeps failure non-zero so that the
      // cleanup runs.
      failure = errno ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // fsync and close can report write errors that write itself didn't. The first error is the one
  // kept for the message.
  if (!failure && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && !failure) failure = errno;
  // The path may be removed here because O_EXCL made sure that this call created the file.
  if (failure) {
    ::unlink(path.c_str());
    throw std::runtime_error(std::string("The file could not be saved: ") + std::strerror(failure) + ".");
  }
}

// A coroutine can go on after the handler has returned, so this one takes its parameters by value:
// the shared pointer keeps the client alive and the file entry is its own copy.
asio::awaitable<json> download(std::shared_ptr<client::VaultClient> c, json file, std::optional<std::string> path) {
  // Name and type are read first because the entry is moved into the download call.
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
      // A relative path would be resolved against the process's working directory, which the
      // caller may not know. It is refused before anything is fetched.
      if (path && !std::filesystem::path(*path).is_absolute()) throw zqr::bridge::badArguments("path must be absolute");
      auto c = zqr::bridge::unlockedClient(call->session());
      // value returns a copy, and binding it to a const reference keeps it alive to the end of the
      // handler. The file pointer below points into that copy, and download then takes the entry
      // by value.
      const auto& files = zqr::bridge::heldEntry(*c, itemId).item.value("files", json::array());
      const json* file = nullptr;
      if (files.is_array())
        for (const auto& f : files)
          if (f.is_object() && f.value("id", "") == fileId) file = &f;
      if (!file) throw zqr::protocol::NotFoundError("Attachment not found");
      settle(call, download(c, *file, std::move(path)), [](json out) { return out; });
    });

AsyncCommand uploadAttachment(
    {.name = "uploadAttachment",
     .summary = "Encrypts a file on this device and uploads it as an attachment of the item (not yet saved); "
                "answers the entry to add to the item's `files`.",
     .args = "{ vaultId: string; itemId: string; name: string; type?: string; base64: string }",
     .result = "FileEntry",
     .errors = {"{name} is larger than 10 MB.", "ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      auto& args = const_cast<json&>(call->args());
      client::FileUpload file;
      file.name = zqr::bridge::requireString(args, "name");
      file.type = zqr::bridge::optionalString(args, "type").value_or("");
      // Decoded size, checked before decoding: a file over the limit is refused without more work.
      if (auto it = args.find("base64"); it != args.end() && it->is_string() &&
                                         it->get_ref<const std::string&>().size() / 4 * 3 > kMaxAttachmentBytes + 2)
        throw std::runtime_error(file.name + " is larger than 10 MB.");
      // The check above works on the text length and allows 2 bytes over, for padding: exactly
      // 10485760 bytes encode to 13981016 characters, and 13981016 / 4 * 3 is 10485762, which
      // still passes.
      auto bytes = zqr::bridge::takeBase64File(args, "base64");
      // The exact limit is applied to the decoded size, since up to 2 bytes too many get through
      // the estimate.
      if (bytes.size() > kMaxAttachmentBytes) throw std::runtime_error(file.name + " is larger than 10 MB.");
      file.bytes.assign(bytes.begin(), bytes.end());
      // assign made a second copy of the plain content, so the decoded buffer is wiped once it is
      // no longer needed.
      zqr::crypto::wipeMemory(bytes.data(), bytes.size());
      auto c = zqr::bridge::unlockedClient(call->session());
      settle(call,
             c->uploadAttachment(zqr::bridge::requireString(args, "vaultId"), zqr::bridge::requireString(args, "itemId"),
                                 std::move(file)),
             [](json entry) { return entry; });
    });

}  // namespace
