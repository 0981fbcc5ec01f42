#pragma once
// Shared by the service benchmarks: made-up envelopes and accounts signed up over HTTP
// against a service running on a loopback port.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zqr::server::bench {

// An envelope {v, n, c} holding `ciphertextBytes` random bytes.
nlohmann::json envelope(std::size_t ciphertextBytes = 64);

struct BenchAccount {
  std::string accountId;
  std::string token;
  std::string primaryVaultId;
  std::string email;
  std::vector<std::uint8_t> srpX; // what the client derives from the password (made up here)
  nlohmann::json device;          // the device it signed up on, known to the service
};

// Signs account number `index` up and gives it `vaults` vaults in all; exits the
// program when the service refuses.
BenchAccount signUpBenchAccount(int port, int index, int vaults = 1);

} // namespace zqr::server::bench
