#pragma once
// Masks known secrets in a stream of output that arrives in pieces: a secret split across two
// reads is still caught, because text that could be the start of a secret is held back until
// the next piece (or the end) shows whether it is one.
#include <string>
#include <string_view>
#include <vector>

namespace zqr::cli {

class SecretMasker {
 public:
  static constexpr std::string_view kMask = "<concealed by zqr>";

  // Empty secrets are ignored; longer secrets win where two overlap.
  explicit SecretMasker(std::vector<std::string> secrets);
  ~SecretMasker();
  SecretMasker(const SecretMasker&) = delete;
  SecretMasker& operator=(const SecretMasker&) = delete;

  // The part of the output that is safe to show now.
  std::string feed(std::string_view piece);
  // The rest, at the end of the stream.
  std::string finish();

 private:
  std::string take(bool atEnd);

  std::vector<std::string> secrets_;  // longest first
  std::string pending_;
};

}  // namespace zqr::cli
