#pragma once
// Warnings of the core ("Could not decrypt item", "Key work failed"...). Never pass a secret.
#include <functional>
#include <string>
#include <string_view>

namespace zqr::runtime {

using LogSink = std::function<void(std::string_view)>;

// Replaces where warnings go (default: standard error). Returns the previous sink.
LogSink setLogSink(LogSink sink);
void logWarning(std::string_view message);

}  // namespace zqr::runtime
