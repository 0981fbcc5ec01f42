// The agent's keys from the decrypted items.
#include "client/ssh_keys.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "client/policies.hpp"
#include "client/vault_client.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "items/item.hpp"

namespace zqr::client {

namespace {

// The name a host key has in the person's known_hosts; empty when it is not there.
// "[host]:port" as the prompt shows it: "host:port".
std::string shownName(std::string name) {
  // Only a bracketed name is rewritten: "[git.example]:2222" has its closing bracket at 12, so the
  // pieces "git.example" and ":2222" are joined. A name without brackets, or with no closing one,
  // comes back as it was.
  if (name.starts_with('[')) {
    auto close = name.find(']');
    if (close != std::string::npos) name = name.substr(1, close - 1) + name.substr(close + 1);
  }
  return name;
}

// Whether a hashed known_hosts name ("|1|salt|hash", HMAC-SHA1 of the name) is `candidate`.
bool hashedNameIs(const std::string& hashed, const std::string& candidate) {
  // Searching from 3 skips the "|1|" the caller has already checked for, so the bar found is the
  // one between salt and hash.
  auto bar = hashed.find('|', 3);
  if (candidate.empty() || bar == std::string::npos) return false;
  try {
    auto salt = crypto::fromBase64(hashed.substr(3, bar - 3));
    auto hash = crypto::fromBase64(hashed.substr(bar + 1));
    // The salt is the HMAC key and the candidate name the message. A hashed name can't be turned
    // back into text, so it can only be tested against a name already known.
    return crypto::constantTimeEqual(crypto::hmacSha1(salt, crypto::textBytes(candidate)), hash);
  } catch (const crypto::Base64Error&) {
    return false;
  }
}

// Looks up by key, not by name: each line's key is compared with `hostKey`, and only on a match is
// the name read. Lines that don't parse are passed over, so one bad line doesn't hide those after
// it.
std::string knownHostName(crypto::ByteView hostKey, const std::string& destination) {
  const char* home = std::getenv("HOME");
  if (!home || hostKey.empty()) return {};
  std::ifstream file(std::string(home) + "/.ssh/known_hosts");
  for (std::string line; std::getline(file, line);) {
    // Lines starting with '@' carry a marker before the host names, so the split at the first
    // space would take the marker for the name.
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    auto space = line.find(' ');
    if (space == std::string::npos) continue;
    try {
      auto blob = crypto::sshPublicBlobFromLine(std::string_view(line).substr(space + 1));
      // Both ends are given to std::equal so that blobs of different length compare unequal, with
      // no read past the shorter one.
      if (!std::equal(blob.begin(), blob.end(), hostKey.begin(), hostKey.end())) continue;
    } catch (const crypto::SshKeyError&) {
      continue;
    }
    std::string hosts = line.substr(0, space);
    if (hosts.starts_with("|1|")) {
      if (hashedNameIs(hosts, destination)) return shownName(destination);
      // The same key may stand on a later line under a plain name or another hash, so the search
      // goes on.
      continue;
    }
    // Names for one key are separated by commas and the first is shown:
    // "git.example,mirror.example" gives "git.example".
    return shownName(hosts.substr(0, hosts.find(',')));
  }
  return {};
}

}  // namespace

std::string sshHostLabel(crypto::ByteView hostKey, const crypto::SshKey& signingKey, const std::string& destination) {
  if (hostKey.empty()) return signingKey.fingerprint();
  std::string name = knownHostName(hostKey, destination);
  return name.empty() ? crypto::sshFingerprint(hostKey) : name;
}

std::vector<OfferedSshKey> offeredSshKeys(const VaultClient& client) {
  std::vector<std::pair<std::int64_t, OfferedSshKey>> found;
  if (!client.unlocked() || !policyFlag(client.me(), "allowSshAgent")) return {};
  for (const ItemEntry* entry : client.visibleItems()) {
    const Json& item = entry->item;
    if (entry->trashed || !items::isLive(item) || item.value("type", "") != "ssh") continue;
    // `sshAgent` is both the consent and the position: without a whole number there the key isn't
    // offered.
    auto order = item.find("sshAgent");
    if (order == item.end() || !order->is_number_integer()) continue;
    try {
      auto key = std::make_shared<const crypto::SshKey>(crypto::SshKey::parse(items::fieldValue(item, "privateKey")));
      found.push_back({order->get<std::int64_t>(),
                       {item.value("id", ""), entry->vaultId, item.value("title", ""), std::move(key)}});
    } catch (const crypto::SshKeyError&) {
      // Not a key we can use (unreadable, passphrase-protected): the editor says so; the agent skips it.
    }
  }
  // Lower numbers come first and titles settle ties: (2, "b"), (1, "z"), (1, "a") becomes "a",
  // "z", "b". Equal pairs keep the order of visibleItems.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.title < b.second.title;
  });
  std::vector<OfferedSshKey> out;
  for (auto& [order, key] : found) out.push_back(std::move(key));
  return out;
}

// Builds the offered list anew on each call, so a key stops being found once the vault locks or
// the policy turns it off.
std::optional<OfferedSshKey> offeredSshKey(const VaultClient& client, crypto::ByteView publicBlob) {
  for (auto& offered : offeredSshKeys(client)) {
    const auto& blob = offered.key->publicBlob();
    if (std::equal(blob.begin(), blob.end(), publicBlob.begin(), publicBlob.end())) return std::move(offered);
  }
  return std::nullopt;
}

}  // namespace zqr::client
