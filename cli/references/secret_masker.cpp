// Scans the held-back text from the front: a whole secret becomes the mask, a byte that no
// secret can start with goes out, and text that is a secret's beginning up to the end of what
// arrived waits for more.
#include "secret_masker.hpp"

#include <algorithm>

#include "crypto/bytes.hpp"

namespace zqr::cli {

SecretMasker::SecretMasker(std::vector<std::string> secrets) {
  for (auto& s : secrets)
    if (!s.empty()) secrets_.push_back(std::move(s));
  std::sort(secrets_.begin(), secrets_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

SecretMasker::~SecretMasker() {
  for (auto& s : secrets_) crypto::wipeMemory(s.data(), s.size());
  crypto::wipeMemory(pending_.data(), pending_.size());
}

std::string SecretMasker::feed(std::string_view piece) {
  pending_.append(piece);
  return take(false);
}

std::string SecretMasker::finish() { return take(true); }

std::string SecretMasker::take(bool atEnd) {
  std::string out;
  std::size_t i = 0;
  const std::string_view text = pending_;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    bool masked = false, waiting = false;
    for (const auto& s : secrets_) {
      if (rest.substr(0, s.size()) == s) {
        out += kMask;
        i += s.size();
        masked = true;
        break;
      }
      // The rest could still grow into this secret: wait, even if a shorter one matches now.
      if (!atEnd && rest.size() < s.size() && std::string_view(s).substr(0, rest.size()) == rest) {
        waiting = true;
        break;
      }
    }
    if (masked) continue;
    if (waiting) break;
    out += text[i++];
  }
  pending_.erase(0, i);
  return out;
}

}  // namespace zqr::cli
