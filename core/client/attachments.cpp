// Attachments: encrypted on the device under a key of their own, stored as opaque bytes.
#include "client/vault_client.hpp"
#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/file_stream.hpp"
#include "crypto/ids.hpp"

namespace zqr::client {

// Encrypts under a fresh key, uploads the ciphertext and returns the entry describing the file.
// The key travels only in that entry, which is not saved here: the caller must keep it in the
// item, or the upload cannot be decrypted.
Task<Json> VaultClient::uploadAttachment(std::string vaultId, std::string itemId, FileUpload file) {
  // Keeps the client alive while the coroutine is suspended.
  auto self = shared_from_this();
  auto key = crypto::newSymmetricKey();
  const std::string fileId = crypto::newId();
  auto encrypted = crypto::encryptFile(key, crypto::textBytes(file.bytes));
  const auto plainSize = file.bytes.size();
  // Comes after encryption, which reads these bytes, and before the upload, so they do not linger
  // during the transfer.
  crypto::wipeMemory(file.bytes.data(), file.bytes.size());  // this copy of the plaintext is done
  co_await api_->uploadFile(itemId, vaultId, fileId, std::string(encrypted.begin(), encrypted.end()));
  Json entry = Json::object();
  entry["id"] = fileId;
  entry["name"] = file.name;
  entry["size"] = plainSize;  // the plaintext size
  entry["type"] = file.type.empty() ? "application/octet-stream" : file.type;
  entry["key"] = std::string(crypto::secretToBase64(key).view());
  co_return entry;
}

Task<SecretBytes> VaultClient::downloadAttachment(Json fileEntry) {
  auto self = shared_from_this();
  const std::string fileId = fileEntry.value("id", std::string());
  auto answer = co_await api_->downloadFile(fileId);
  // Stops an answer that is not file content before decryption is tried.
  if (!answer.isBytes) throw api::ApiError(500, "bad_file", api::kBadFileMessage);
  auto key = crypto::secretFromBase64(fileEntry.value("key", std::string()));
  auto plain = crypto::decryptFile(key, crypto::textBytes(answer.bytes));
  wipeJson(fileEntry);
  co_return plain;
}

// Downloads and uploads again, so the copy gets its own id and key and does not depend on the
// original.
Task<Json> VaultClient::copyAttachment(std::string vaultId, std::string itemId, Json fileEntry) {
  auto self = shared_from_this();
  // Name and type are read before the entry is moved into the download.
  FileUpload upload{fileEntry.value("name", std::string()), fileEntry.value("type", std::string()), {}};
  auto plain = co_await downloadAttachment(std::move(fileEntry));
  upload.bytes.assign(plain.begin(), plain.end());
  co_return co_await uploadAttachment(std::move(vaultId), std::move(itemId), std::move(upload));
}

// Removes the stored bytes only; the item's entry is left to the caller.
Task<void> VaultClient::deleteAttachment(std::string fileId) {
  auto self = shared_from_this();
  co_await api_->deleteFile(fileId);
}

}  // namespace zqr::client
