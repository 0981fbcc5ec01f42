// The service's and the client's typed errors as the UI sees them.
#include "api/api_error.hpp"
#include "bridge/client_holder.hpp"
#include "bridge/error_object.hpp"
#include "client/types.hpp"

namespace {
using zqr::bridge::ErrorTranslation;
using zqr::bridge::translateAs;

// An empty code becomes nullopt, so the UI object can tell an error without a code from one with a
// code. The response body is passed along as well.
ErrorTranslation apiError([](const std::exception_ptr& error) {
  return translateAs<zqr::api::ApiError>(error, [](const zqr::api::ApiError& e) {
    return zqr::bridge::apiErrorObject(e.status, e.code.empty() ? std::nullopt : std::optional<std::string>(e.code),
                                       e.what(), e.body);
  });
});

// `pendingId` is what the UI hands back to the `finish` command, which looks the waiting sign-in
// up by it.
ErrorTranslation needsDeviceCode([](const std::exception_ptr& error) {
  return translateAs<zqr::client::NeedsDeviceCode>(error, [](const zqr::client::NeedsDeviceCode& e) {
    return zqr::bridge::needsDeviceCodeObject(e.what(), e.pendingId, e.maskedEmail, e.email);
  });
});

// Carries the current entry in the same entryJson form that saveItem answers.
ErrorTranslation conflict([](const std::exception_ptr& error) {
  return translateAs<zqr::client::ConflictError>(error, [](const zqr::client::ConflictError& e) {
    return zqr::bridge::conflictErrorObject(e.what(), zqr::bridge::entryJson(e.current.item.value("id", ""), e.current));
  });
});
}  // namespace
