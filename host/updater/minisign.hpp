#pragma once
// Checks minisign signatures with libsodium: Ed25519 over the file's BLAKE2b-512 digest ("ED", what
// minisign makes by default) or over the file itself (the older "Ed"), the key id, and the
// signature over the trusted comment, so a comment cannot be swapped under a valid signature.
#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zqr::host::minisign {

// A signature or key that fails a check; the message is a sentence for the person updating.
struct VerifyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": signed the BLAKE2b-512 digest of the file
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> globalSignature{};
};

// The key as a build carries it: the base64 of the whole public key file (comment line, key line).
// White space around it is ignored. Throws VerifyError when it is not a minisign Ed25519 key.
PublicKey parsePublicKey(const std::string& encoded);

// The text of a .minisig file (four lines), or the base64 of that text.
Signature parseSignature(const std::string& text);

// Throws VerifyError unless the trusted comment holds under `key`: the key id, then the signature
// over the file's signature and the comment. Needs no file, so what a release's comment states can
// be checked before its archive is downloaded.
void verifyTrustedComment(const Signature& signature, const PublicKey& key);

// Throws VerifyError unless `file` carries `signature` made by `key`, trusted comment included.
// Reads the file in pieces; returns the file's BLAKE2b-512 digest.
std::array<std::uint8_t, 64> verifyFile(const std::filesystem::path& file, const Signature& signature, const PublicKey& key);

}  // namespace zqr::host::minisign
