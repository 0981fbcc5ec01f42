#include "platform/libsecret_store.hpp"

namespace zqr::host {

const SecretSchema* unlockSecretSchema() {
  static const SecretSchema s = {kSecretSchema,
                                 SECRET_SCHEMA_NONE,
                                 {{"product", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

namespace {

const SecretSchema* schema() { return unlockSecretSchema(); }

// A dismissed keyring prompt is the user's cancel; anything else is the store's failure.
std::string failureText(GError* error) {
  std::string text = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                         ? "cancelled"
                         : "failed: Secret Service error " + std::to_string(error->code);
  g_error_free(error);
  return text;
}

}  // namespace

bool LibsecretStore::reachable() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (!service) return false;
  g_object_unref(service);
  return true;
}

std::optional<std::string> LibsecretStore::save(const std::string& key, std::string_view value) {
  GError* error = nullptr;
  // libsecret keeps its copy in memory that is never swapped out and wiped when freed.
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
  // Creating with the same attributes replaces the item, so a key never has two.
  gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, "Zentrovale Vault quick unlock",
                                                      secret, nullptr, &error, "product", kSecretProduct, "key",
                                                      key.c_str(), nullptr);
  secret_value_unref(secret);
  if (error) return failureText(error);
  if (!stored) return "cancelled";  // the keyring's unlock prompt was dismissed
  return std::nullopt;
}

StoreAnswer LibsecretStore::load(const std::string& key) {
  StoreAnswer out;
  GError* error = nullptr;
  SecretValue* secret = secret_password_lookup_binary_sync(schema(), nullptr, &error, "product", kSecretProduct,
                                                           "key", key.c_str(), nullptr);
  if (error) {
    out.failure = failureText(error);
    return out;
  }
  if (!secret) return out;  // no item
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret, &length);
  if (!g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
    out.failure = "failed: bad item";
  } else {
    out.found = true;
    out.value.assign(bytes, length);
  }
  secret_value_unref(secret);
  return out;
}

std::optional<std::string> LibsecretStore::remove(const std::string& key) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "product", kSecretProduct, "key", key.c_str(), nullptr);
  if (error) return failureText(error);
  return std::nullopt;  // removed, or there was nothing to remove
}

}  // namespace zqr::host
