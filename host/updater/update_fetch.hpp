#pragma once
// HTTP for the updater: the manifest into memory and the archive into a file, each with a size
// cap, following at most a few redirects and only to addresses the updater may use.
#include <cstddef>
#include <stdexcept>
#include <string>

namespace zqr::host {

// A failed fetch. `status` is the HTTP status when the server answered with a non-success one,
// else 0 (the message then says what went wrong).
struct FetchError : std::runtime_error {
  FetchError(const std::string& message, long status = 0) : std::runtime_error(message), status(status) {}
  long status;
};

// https anywhere; plain http only to this machine (a local service during development and tests).
bool isAllowedUpdateUrl(const std::string& url);

std::string fetchText(const std::string& url, std::size_t maxBytes);

// Writes the body to `fd` (truncated first), which must be a fresh, writable file.
void fetchToFile(const std::string& url, int fd, std::size_t maxBytes);

}  // namespace zqr::host
