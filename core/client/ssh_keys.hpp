#pragma once
// The SSH keys the vault's agent offers: live `ssh` items the person chose to offer (`sshAgent`, in
// that order), read from their `privateKey`, while the vault is unlocked and the organisation allows it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/ssh_key.hpp"

namespace zqr::client {

class VaultClient;

struct OfferedSshKey {
  std::string itemId;
  std::string vaultId;
  std::string title;
  std::shared_ptr<const crypto::SshKey> key;
};

// Nothing while locked or when the policy `allowSshAgent` is off; items whose key cannot be read
// are left out.
std::vector<OfferedSshKey> offeredSshKeys(const VaultClient& client);

// What the prompt calls the server: the name of its host key (a session-bind's blob) in
// ~/.ssh/known_hosts — a hashed entry when `destination` (the name ssh was given, "[host]:port"
// off port 22) hashes to it — else that host key's fingerprint, else (not bound to a server) the
// signing key's fingerprint.
std::string sshHostLabel(crypto::ByteView hostKey, const crypto::SshKey& signingKey,
                         const std::string& destination = {});

// The offered key with this public blob, or nothing.
std::optional<OfferedSshKey> offeredSshKey(const VaultClient& client, crypto::ByteView publicBlob);

}  // namespace zqr::client
