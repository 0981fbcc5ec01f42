#pragma once
// SSH private keys held in the vault: reading them from the formats people keep them in (OpenSSH's
// own, PKCS#8, PEM), their public key line and fingerprint, and signatures in the agent protocol's form.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crypto/bytes.hpp"

namespace zqr::crypto {

enum class SshKeyKind { ed25519, ecdsaP256, ecdsaP384, ecdsaP521, rsa };

// A key text that cannot be used; code says why (for the sentence shown where it is reported).
class SshKeyError : public std::invalid_argument {
 public:
  // "sshKeyUnreadable": not a private key in a known format; "sshKeyEncrypted": protected by a
  // passphrase (and none was given); "sshKeyWrongPassphrase": the passphrase does not open it;
  // "sshKeyUnsupported": a key type or cipher we do not handle.
  SshKeyError(std::string code, const std::string& message)
      : std::invalid_argument(message), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

// The agent protocol's signature flags for RSA keys.
inline constexpr std::uint32_t kSshRsaSha2_256 = 2;
inline constexpr std::uint32_t kSshRsaSha2_512 = 4;

class SshKey {
 public:
  // Reads an unencrypted private key: OpenSSH's "BEGIN OPENSSH PRIVATE KEY", PKCS#8 "BEGIN PRIVATE
  // KEY", or the older "BEGIN RSA/EC PRIVATE KEY". Surrounding text and CRLF line ends are allowed.
  // An OpenSSH-format key protected by a passphrase (bcrypt_pbkdf, AES-CTR or -CBC) opens with it.
  static SshKey parse(std::string_view text, std::string_view passphrase = {});
  // A new key: Ed25519, or RSA of `rsaBits` (ECDSA is not made here).
  static SshKey generate(SshKeyKind kind, std::string comment, int rsaBits = 4096);

  SshKey(SshKey&&) noexcept;
  SshKey& operator=(SshKey&&) noexcept;
  ~SshKey();

  SshKeyKind kind() const noexcept { return kind_; }
  // The key's name on the wire: "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa" ...
  std::string_view algorithm() const noexcept;
  // What the item's `keyType` holds: "ed25519", "ecdsa-p256", "rsa-3072" ...
  std::string keyType() const;
  // The comment stored in an OpenSSH-format key ("" for the other formats).
  const std::string& comment() const noexcept { return comment_; }

  // The public key in the SSH wire encoding (what the agent lists and servers check).
  const Bytes& publicBlob() const noexcept { return publicBlob_; }
  // The authorized_keys line: "ssh-ed25519 AAAA…" and the comment when there is one.
  std::string publicKeyLine(std::string_view comment = {}) const;
  // As ssh-keygen -l prints it: "SHA256:" and the unpadded base64 of the blob's SHA-256.
  std::string fingerprint() const;

  // A signature over data as the agent returns it (string algorithm, string signature). flags
  // choose SHA-2 for RSA keys (kSshRsaSha2_256 before kSshRsaSha2_512; neither means SHA-1, "ssh-rsa").
  Bytes sign(ByteView data, std::uint32_t flags = 0) const;

  // The private key in OpenSSH's own unencrypted format, with the comment (what ssh-keygen writes).
  SecretString privateKeyText() const;

 // The key material, defined where the libraries that hold it are included.
  struct Native;

 private:
  SshKey(SshKeyKind kind, std::unique_ptr<Native> native, std::string comment);
  SshKeyKind kind_;
  std::unique_ptr<Native> native_;
  std::string comment_;
  Bytes publicBlob_;
};

// The fingerprint of a public key blob (for keys known only by their public half).
std::string sshFingerprint(ByteView publicBlob);
// The blob of an authorized_keys line ("type base64 [comment]"); throws SshKeyError when malformed.
Bytes sshPublicBlobFromLine(std::string_view line);

}  // namespace zqr::crypto
