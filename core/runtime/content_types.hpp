#pragma once
// The Content-Type a served file gets from its name: one table for the service's web folders and
// the desktop app's embedded assets, so both answer the same file the same way.
#include <string>
#include <string_view>

namespace zqr::runtime {

// By the extension of the path's last part, in any case; unknown ones are application/octet-stream.
std::string contentTypeFor(std::string_view path);

}  // namespace zqr::runtime
