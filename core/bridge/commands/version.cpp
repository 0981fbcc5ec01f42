// The product's identity, read by the UI's version label (and by the end-to-end tests to see
// that the page reached the core).
#include "bridge/command_registry.hpp"
#include "version.hpp"

namespace {
using zqr::bridge::CoreSession;
using nlohmann::json;

zqr::bridge::SyncCommand versionCommand(
    {
        .name = "version",
        .summary = "The product name and version of the running core.",
        .args = "{}",
        .result = "{ product: string; version: string }",
    },
    [](const json&, CoreSession&) -> json {
      return {{"product", zqr::kProductName}, {"version", zqr::productVersion()}};
    });

zqr::bridge::EventRegistration changedEvent({
    .name = "changed",
    .summary = "The signed-in client's state changed; re-read what is shown (incremental reads take the last "
               "version seen).",
    .payload = "{ version: number }",
});
}  // namespace
