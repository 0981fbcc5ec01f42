// The service's and the client's typed errors as the UI sees them.
#include "api/api_error.hpp"
#include "bridge/error_object.hpp"
#include "client/types.hpp"

namespace {
using zqr::bridge::ErrorTranslation;
using zqr::bridge::translateAs;

ErrorTranslation apiError([](const std::exception_ptr& error) {
  return translateAs<zqr::api::ApiError>(error, [](const zqr::api::ApiError& e) {
    return zqr::bridge::apiErrorObject(e.status, e.code.empty() ? std::nullopt : std::optional<std::string>(e.code),
                                       e.what(), e.body);
  });
});

ErrorTranslation needsDeviceCode([](const std::exception_ptr& error) {
  return translateAs<zqr::client::NeedsDeviceCode>(error, [](const zqr::client::NeedsDeviceCode& e) {
    return zqr::bridge::needsDeviceCodeObject(e.what(), e.pendingId, e.maskedEmail, e.email);
  });
});

ErrorTranslation conflict([](const std::exception_ptr& error) {
  return translateAs<zqr::client::ConflictError>(error, [](const zqr::client::ConflictError& e) {
    const auto& c = e.current;
    nlohmann::json current = {{"id", c.item.value("id", "")}, {"vaultId", c.vaultId},     {"revision", c.revision},
                              {"trashed", c.trashed},        {"updatedAt", c.updatedAt}, {"updatedBy", c.updatedBy},
                              {"item", c.item}};
    return zqr::bridge::conflictErrorObject(e.what(), std::move(current));
  });
});
}  // namespace
