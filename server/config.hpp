#pragma once
// Settings of one running service, from the command line (command_line.cpp).
#include <cstdint>
#include <filesystem>
#include <string>

namespace zqr::server {

struct Config {
  std::string listenHost = "127.0.0.1";
  int listenPort = 8080; // 0: pick a free port
  std::filesystem::path dataDir;
  std::filesystem::path outboxDir;  // default dataDir/outbox
  std::filesystem::path breachDir;  // default dataDir/breach
  std::string smtpUrl;              // empty: write mail to the outbox
  std::string mailFrom = "Zentrovale Vault <no-reply@zentrovale.invalid>";
  std::string origin = "http://127.0.0.1:8080";

  std::int64_t accessTtlMs = 15LL * 60 * 1000;
  std::int64_t refreshTtlMs = 30LL * 24 * 60 * 60 * 1000;
  std::int64_t deviceCodeTtlMs = 10LL * 60 * 1000;
  std::int64_t emailCodeTtlMs = 15LL * 60 * 1000;
  std::int64_t challengeTtlMs = 5LL * 60 * 1000;
  int maxCodeAttempts = 5;

  int threads = 64;    // request threads; each keep-alive connection holds one
  int dbConnections = 16;
};

} // namespace zqr::server
