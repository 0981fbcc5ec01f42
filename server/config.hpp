#pragma once
// Settings of one running service, from the command line (command_line.cpp).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zqr::server {

struct Config {
  std::string listenHost = "127.0.0.1";
  int listenPort = 8080; // 0: pick a free port
  std::filesystem::path dataDir;
  // Empty: SQLite in dataDir. Otherwise a "postgresql://" URL; instances sharing one
  // database also share dataDir (files and the service secret).
  std::string databaseUrl;
  // Where new attachments go: "folder" (dataDir/files) or "database" (PostgreSQL only);
  // empty: the database on PostgreSQL, the folder on SQLite.
  std::string fileStorage;
  std::filesystem::path outboxDir;  // default dataDir/outbox
  std::filesystem::path breachDir;  // default dataDir/breach
  bool iconFetch = false;           // fetch website icons for clients (icons/icon_source.hpp)
  std::string iconTestOrigin;       // tests only: the loopback origin icons are asked of
  std::filesystem::path webDir;     // the built web bundle; empty: no web pages, only the API
  std::filesystem::path siteDir;    // the public website served at "/"; empty: none
  std::filesystem::path downloadDir; // served under "/download/" (update manifest, archives); empty: none
  std::string smtpUrl;              // empty: write mail to the outbox
  std::string mailFrom = "Zentrovale Vault <no-reply@zentrovale.invalid>";
  std::string origin = "http://127.0.0.1:8080";

  std::int64_t accessTtlMs = 15LL * 60 * 1000;
  std::int64_t refreshTtlMs = 30LL * 24 * 60 * 60 * 1000;
  std::int64_t deviceCodeTtlMs = 10LL * 60 * 1000;
  std::int64_t emailCodeTtlMs = 15LL * 60 * 1000;
  std::int64_t challengeTtlMs = 5LL * 60 * 1000;
  int maxCodeAttempts = 5; // wrong guesses that void one code

  // Abuse limits (docs/service-limits.md). Budgets count per sliding window.
  int codeFailureLimit = 10;                  // wrong e-mailed codes per account, whatever the code
  int codeSendLimit = 10;                     // e-mailed codes per account
  std::int64_t codeWindowMs = 60LL * 60 * 1000;
  int signInStartsPerIp = 300;                // srp/init per caller address per start window
  int signInStartsPerAccount = 60;           // srp/init per address asked about per start window
  std::int64_t signInStartWindowMs = 60LL * 1000;
  int signInFailuresPerIp = 20;               // failed srp/verify per caller address
  int signInFailuresPerAccount = 10;          // failed srp/verify per account
  std::int64_t signInWindowMs = 15LL * 60 * 1000;
  int invitesPerInviter = 30;                 // invitations mailed per administrator per invite window
  int invitesPerTeam = 100;                   // invitations mailed per organisation per invite window
  std::int64_t inviteWindowMs = 24LL * 60 * 60 * 1000;
  int shareRequestsPerIp = 120;               // requests to the public share-link routes per caller address
  std::int64_t shareWindowMs = 15LL * 60 * 1000;
  // Peers whose X-Forwarded-For header is believed (a load balancer's addresses); none by
  // default, so the caller's address is the socket's peer.
  std::vector<std::string> trustedProxies;
  std::size_t maxJsonBody = 1024 * 1024;      // bodies of signed-in JSON routes
  std::int64_t storageQuotaBytes = 1LL << 30; // attachments per account
  std::int64_t orphanFileGraceMs = 24LL * 60 * 60 * 1000; // uploads whose item never came

  // Sign-in through an OpenID Connect provider; none unless an issuer and client id are set.
  std::string idpIssuer;
  std::string idpClientId;
  std::string idpClientSecret;        // from the environment only, never a flag or a log line
  std::string idpRedirect;            // default origin + "/api/v1/idp/callback"
  std::vector<std::string> idpApps;   // web client addresses a sign-in may return to; default origin + "/app/"
  std::int64_t idpTicketTtlMs = 10LL * 60 * 1000;

  std::string logFormat = "text"; // request log lines: "text" or "json"
  // The metrics page's own listening address (HOST:PORT; port 0 picks one); empty: none.
  std::string metricsHost;
  int metricsPort = -1;

  int threads = 64;           // request threads (handlers and their database work)
  int keepAliveSeconds = 5;   // how long an idle connection stays open between requests
  // Connections (docs/service-limits.md): served by event-loop threads, none held per connection.
  int ioThreads = 2;
  int maxConnections = 10000;           // in all; at the cap the longest-idle connection is closed
  int maxConnectionsPerAddress = 256;   // per caller address (trusted proxies are not capped); 0: none
  int headerSeconds = 10;               // for a request's whole header block
  int bodySeconds = 10;                 // for each read of a request's body
  int maxHeaderKib = 32;                // request line and header fields
  int maxHeaders = 100;
  int listenBacklog = 4096;
  int dbConnections = 16;
};

} // namespace zqr::server
