/*
 * Turns the arguments and environment variables into a ParsedCommandLine. Options are first bound
 * by reference, either straight to Config fields or to locals that hold the unit the user types,
 * and CLI11 fills them all during one parse call. The code after it picks the operator command,
 * checks what a single option cannot check alone, converts the locals into Config and derives the
 * defaults that depend on the origin. A failed step returns early with exitCode set, and the
 * config is then only partly filled.
 */
#include "command_line.hpp"

#include <CLI/CLI.hpp>

#include <cstdlib>

namespace zqr::server {

namespace {
// Splits at the last colon, so the colons inside an IPv6 host stay with the host: "[::1]:8080"
// gives host "::1" and port 8080. A text without a colon, or with nothing before it, is refused.
// The host is written before the port is checked, so both outputs count only when the result is
// true.
bool splitHostPort(const std::string &text, std::string &host, int &port) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  // The brackets only mark where an IPv6 address ends and are dropped; the size test keeps a bare
  // "[]" from becoming an empty host.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // stoi throws when there are no digits or the number does not fit an int, and the catch turns
  // both into a plain refusal.
  try {
    std::size_t used = 0;
    port = std::stoi(text.substr(colon + 1), &used);
    // stoi stops at the first character that is not a digit, so the count it used must cover the
    // whole rest: in "h:80x" it uses 2 of 3 characters and the text is refused. Port 0 passes,
    // since it asks for a free port.
    return used == text.size() - colon - 1 && port >= 0 && port <= 65535;
  } catch (const std::exception &) {
    return false;
  }
}
} // namespace

ParsedCommandLine parseCommandLine(int argc, char **argv) {
  ParsedCommandLine out;
  // A reference into the result, so options bound to cfg fields write directly into what is
  // returned.
  Config &cfg = out.config;
  CLI::App app{"Zentrovale Vault reference service"};
  std::string listen = "127.0.0.1:8080";
  // These stay empty when the option is not given, and the code after the parse relies on that to
  // tell an absent option from a set one.
  std::string data, outbox, breach, webDir;
  // Config keeps milliseconds while the flags take seconds: the access default of 900000 ms is
  // shown and read as 900, then multiplied back after the parse. The division drops any remainder,
  // so a Config default of 1500 ms would come back as 1000 ms; keep such defaults to whole
  // seconds.
  std::int64_t accessTtl = cfg.accessTtlMs / 1000, refreshTtl = cfg.refreshTtlMs / 1000;
  app.add_option("--listen", listen, "HOST:PORT to listen on; port 0 picks a free port")->capture_default_str();
  app.add_option("--data", data, "Directory for the database and stored files (created if missing); required but "
                                 "for verify");
  app.add_option("--database", cfg.databaseUrl,
                 "PostgreSQL URL (postgresql://USER@HOST:PORT/DB) instead of SQLite in DATA; the password "
                 "is best given in ZENTROVALE_DATABASE_PASSWORD or PGPASSWORD")
      ->envname("ZENTROVALE_DATABASE");
  app.add_option("--file-storage", cfg.fileStorage,
                 "Where new attachments go: folder (DATA/files) or database (PostgreSQL only); default database "
                 "on PostgreSQL, folder on SQLite")
      ->check(CLI::IsMember({"folder", "database"}))
      ->envname("ZENTROVALE_FILE_STORAGE");
  app.add_option("--outbox", outbox, "Directory for outgoing mail as .eml files (default DATA/outbox)");
  app.add_option("--smtp", cfg.smtpUrl, "Send mail through this SMTP server URL instead of the outbox");
  app.add_option("--mail-from", cfg.mailFrom, "Sender of outgoing mail")->capture_default_str();
  app.add_option("--origin", cfg.origin, "Public web origin used in links")->capture_default_str();
  app.add_option("--web-dir", webDir,
                 "Folder of the built web client, served at /app/ (web vault) and /s/ (share links)")
      ->check(CLI::ExistingDirectory);
  // Unlike the web, site and download folders, this one is not required to exist at parse time.
  app.add_option("--breach-data", breach,
                 "Directory of breach ranges (default DATA/breach); without any range in it, range answers say "
                 "\"available\": false, so clients report that the service has no breach data");
  app.add_flag("--icon-fetch", cfg.iconFetch,
               "Fetch website icons for the item lists (each site's /favicon.ico over https, public addresses "
               "only); off by default, when icon requests answer 404 at once");
  app.add_option("--icon-test-origin", cfg.iconTestOrigin,
                 "Tests only: ask this http origin on loopback for every icon (ORIGIN/HOST/favicon.ico)");
  app.add_option("--access-ttl", accessTtl, "Access token lifetime in seconds")->capture_default_str()->check(
      CLI::PositiveNumber);
  app.add_option("--refresh-ttl", refreshTtl, "Refresh token lifetime in seconds")->capture_default_str()->check(
      CLI::PositiveNumber);
  app.add_option("--log-format", cfg.logFormat, "Request log lines on stderr: text, or json (one object per line)")
      ->capture_default_str()
      ->check(CLI::IsMember({"text", "json"}))
      ->envname("ZENTROVALE_LOG_FORMAT");
  // Kept apart from cfg so that an empty text can mean no metrics page; metricsPort then keeps its
  // -1.
  std::string metricsListen;
  app.add_option("--metrics-listen", metricsListen,
                 "HOST:PORT for the Prometheus metrics page (/metrics), apart from the public address; off by default")
      ->envname("ZENTROVALE_METRICS_LISTEN");
  app.add_option("--threads", cfg.threads, "Request threads (handlers and their database work)")
      ->capture_default_str()
      ->check(CLI::Range(2, 1024))
      ->envname("ZENTROVALE_THREADS");

  // Abuse limits: each also reads an environment variable, for container set-ups.
  std::int64_t codeWindow = cfg.codeWindowMs / 1000, signInWindow = cfg.signInWindowMs / 1000;
  std::int64_t signInStartWindow = cfg.signInStartWindowMs / 1000, inviteWindow = cfg.inviteWindowMs / 1000;
  std::int64_t shareWindow = cfg.shareWindowMs / 1000;
  // The same round trip in other units: 1048576 bytes become 1024 KiB here, and the quota's 1 <<
  // 30 bytes become 1024 MiB by the shift of 20.
  std::int64_t maxBodyKib = static_cast<std::int64_t>(cfg.maxJsonBody / 1024);
  std::int64_t quotaMib = cfg.storageQuotaBytes >> 20, orphanGrace = cfg.orphanFileGraceMs / 1000;
  // Registers one numeric limit with its environment variable, which CLI11 consults only when the
  // flag is absent. The value is taken by reference and its type deduced, so int and 64-bit fields
  // both work. It must already hold its default at the call, because capture_default_str copies
  // the text for the help there and then. PositiveNumber refuses 0, so no limit registered this
  // way can be switched off with it.
  auto limit = [&](const char *flag, auto &value, const char *env, const char *help) {
    app.add_option(flag, value, help)->capture_default_str()->check(CLI::PositiveNumber)->envname(env);
  };
  limit("--keep-alive-timeout", cfg.keepAliveSeconds, "ZENTROVALE_KEEP_ALIVE_TIMEOUT",
        "Seconds an idle keep-alive connection stays open between requests");
  limit("--max-body-kib", maxBodyKib, "ZENTROVALE_MAX_BODY_KIB",
        "Largest body of a signed-in JSON request, in KiB (sign-in routes take 16 KiB)");
  limit("--code-attempts", cfg.maxCodeAttempts, "ZENTROVALE_CODE_ATTEMPTS", "Wrong guesses that void one e-mailed code");
  limit("--code-failure-limit", cfg.codeFailureLimit, "ZENTROVALE_CODE_FAILURE_LIMIT",
        "Wrong e-mailed codes per account per code window, across new codes");
  limit("--code-send-limit", cfg.codeSendLimit, "ZENTROVALE_CODE_SEND_LIMIT", "E-mailed codes per account per code window");
  limit("--code-window", codeWindow, "ZENTROVALE_CODE_WINDOW", "Code window in seconds");
  limit("--signin-starts-per-ip", cfg.signInStartsPerIp, "ZENTROVALE_SIGNIN_STARTS_PER_IP",
        "Sign-ins started (srp/init) per caller address per start window");
  limit("--signin-starts-per-account", cfg.signInStartsPerAccount, "ZENTROVALE_SIGNIN_STARTS_PER_ACCOUNT",
        "Sign-ins started per e-mail address asked about per start window");
  limit("--signin-start-window", signInStartWindow, "ZENTROVALE_SIGNIN_START_WINDOW", "Start window in seconds");
  limit("--signin-failures-per-ip", cfg.signInFailuresPerIp, "ZENTROVALE_SIGNIN_FAILURES_PER_IP",
        "Failed sign-ins per caller address per sign-in window");
  limit("--signin-failures-per-account", cfg.signInFailuresPerAccount, "ZENTROVALE_SIGNIN_FAILURES_PER_ACCOUNT",
        "Failed sign-ins per account per sign-in window");
  limit("--signin-window", signInWindow, "ZENTROVALE_SIGNIN_WINDOW", "Sign-in window in seconds");
  limit("--invites-per-inviter", cfg.invitesPerInviter, "ZENTROVALE_INVITES_PER_INVITER",
        "Invitations per administrator per invite window");
  limit("--invites-per-team", cfg.invitesPerTeam, "ZENTROVALE_INVITES_PER_TEAM",
        "Invitations per organisation per invite window");
  limit("--invite-window", inviteWindow, "ZENTROVALE_INVITE_WINDOW", "Invite window in seconds");
  limit("--share-requests-per-ip", cfg.shareRequestsPerIp, "ZENTROVALE_SHARE_REQUESTS_PER_IP",
        "Requests to the public share-link routes per caller address per share window");
  limit("--share-window", shareWindow, "ZENTROVALE_SHARE_WINDOW", "Share window in seconds");
  limit("--storage-quota-mib", quotaMib, "ZENTROVALE_STORAGE_QUOTA_MIB", "Attachment storage per account, in MiB");
  limit("--orphan-file-grace", orphanGrace, "ZENTROVALE_ORPHAN_FILE_GRACE",
        "Seconds an attachment may wait for its item before it is deleted");
  // Connections: what one caller may hold, and how long a request may take to arrive.
  limit("--io-threads", cfg.ioThreads, "ZENTROVALE_IO_THREADS", "Event-loop threads serving the connections");
  limit("--max-connections", cfg.maxConnections, "ZENTROVALE_MAX_CONNECTIONS",
        "Open connections in all (at most the open-file limit, less a reserve); at the cap the longest-idle "
        "connection is closed for a new one");
  // Registered without the limit helper because 0 is a valid value here, meaning no cap.
  app.add_option("--max-connections-per-address", cfg.maxConnectionsPerAddress,
                 "Open connections per caller address; trusted proxies are not capped; 0: no cap")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber)
      ->envname("ZENTROVALE_MAX_CONNECTIONS_PER_ADDRESS");
  limit("--header-timeout", cfg.headerSeconds, "ZENTROVALE_HEADER_TIMEOUT",
        "Seconds a request's whole header block may take to arrive");
  limit("--body-timeout", cfg.bodySeconds, "ZENTROVALE_BODY_TIMEOUT",
        "Seconds each read of a request's body may wait for data");
  // Stored in KiB as typed, with no conversion after the parse, unlike --max-body-kib, which ends
  // up in bytes.
  limit("--max-header-kib", cfg.maxHeaderKib, "ZENTROVALE_MAX_HEADER_KIB",
        "Largest request line and header fields together, in KiB");
  limit("--max-headers", cfg.maxHeaders, "ZENTROVALE_MAX_HEADERS", "Header fields per request");
  limit("--listen-backlog", cfg.listenBacklog, "ZENTROVALE_LISTEN_BACKLOG",
        "Connections the kernel may queue before the service accepts them");
  // The delimiter lets one value carry several entries, so "a,b" adds two proxies; the single
  // environment variable needs this, as it cannot be repeated like the flag.
  app.add_option("--trusted-proxy", cfg.trustedProxies,
                 "Address of a proxy or load balancer whose X-Forwarded-For header is believed; repeatable "
                 "(none by default: the caller's address is the connection's peer)")
      ->delimiter(',')
      ->envname("ZENTROVALE_TRUSTED_PROXIES");
  // The public website and the downloads folder (update manifest, release notes data, archives).
  std::string siteDir, downloadDir;
  app.add_option("--site-dir", siteDir, "Folder of the public website, served at / (the web vault stays at /app/)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--download-dir", downloadDir, "Folder served at /download/ (latest.json, releases.json, archives)")
      ->check(CLI::ExistingDirectory);

  // Sign-in through an OpenID Connect provider. The client secret is read from the
  // environment only, so it never shows in a process list.
  std::int64_t idpTicketTtl = cfg.idpTicketTtlMs / 1000;
  app.add_option("--idp-issuer", cfg.idpIssuer, "OpenID Connect issuer to sign in through (off when empty)")
      ->envname("ZENTROVALE_IDP_ISSUER");
  app.add_option("--idp-client-id", cfg.idpClientId, "Client id registered at the provider")
      ->envname("ZENTROVALE_IDP_CLIENT_ID");
  // No default is captured, because it depends on --origin, which is known only after the parse.
  app.add_option("--idp-redirect", cfg.idpRedirect,
                 "Callback address registered at the provider (default ORIGIN/api/v1/idp/callback)");
  app.add_option("--idp-app", cfg.idpApps,
                 "Web client address a provider sign-in may return to; repeatable (default ORIGIN/app/)");
  app.add_option("--idp-ticket-ttl", idpTicketTtl, "Seconds a sign-in ticket from the provider stays usable")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);

  // Operator commands; the service's options (--data, --database) may follow them.
  app.fallthrough();
  // Requires exactly one subcommand, so "files" on its own is a parse error and never falls
  // through to starting the service.
  auto *filesCommand = app.add_subcommand("files", "Attachment storage")->require_subcommand(1);
  auto *migrate = filesCommand->add_subcommand(
      "migrate", "Move every attachment to the data folder or into the database (PostgreSQL), checked by "
                 "digest; safe while the service runs, and run again to carry on");
  migrate->add_option("--to", out.filesTarget, "folder or database")
      ->required()
      ->check(CLI::IsMember({"folder", "database"}));

  auto *backupCommand = app.add_subcommand(
      "backup", "Write a consistent backup of the data while the service runs (rows, attachments, manifest)");
  // Only the two reading commands demand an existing file; this one names a file still to be
  // written. All three share out.backupFile, and out.command tells which meaning it has.
  backupCommand->add_option("--out", out.backupFile, "The backup file to write")->required();
  auto *restoreCommand =
      app.add_subcommand("restore", "Check a backup, then load it into an empty data folder and database");
  restoreCommand->add_option("FILE", out.backupFile, "The backup file")->required()->check(CLI::ExistingFile);
  auto *verifyCommand = app.add_subcommand(
      "verify", "Read a backup through and check its digests, counts and the shape of every encrypted record");
  verifyCommand->add_option("FILE", out.backupFile, "The backup file")->required()->check(CLI::ExistingFile);

  try {
    // The bound locals and cfg receive their values here, so they must be declared before this
    // call and nothing may read them as user input earlier.
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    // A request for help also arrives as a ParseError. exit prints the matching text and returns 0
    // for help or a nonzero code for an error, so callers must test whether exitCode is set, not
    // whether it is nonzero.
    out.exitCode = app.exit(e);
    return out;
  }
  // With no subcommand parsed, command keeps its None value, which stands for running the service
  // itself.
  if (migrate->parsed()) out.command = OperatorCommand::FilesMigrate;
  if (backupCommand->parsed()) out.command = OperatorCommand::Backup;
  if (restoreCommand->parsed()) out.command = OperatorCommand::Restore;
  if (verifyCommand->parsed()) out.command = OperatorCommand::Verify;
  // Checked by hand rather than with required(), because verify reads just the backup file and has
  // no need of a data directory.
  if (data.empty() && out.command != OperatorCommand::Verify) {
    std::fprintf(stderr, "--data is required\n");
    // The checks made after the parse all end with 2, while errors found by CLI11 carry the
    // library's own codes.
    out.exitCode = 2;
    return out;
  }
  // Runs even when --listen is absent, on the default text above, so the listenHost and listenPort
  // defaults in Config are overwritten on every successful parse.
  if (!splitHostPort(listen, cfg.listenHost, cfg.listenPort)) {
    std::fprintf(stderr, "--listen: expected HOST:PORT, got %s\n", listen.c_str());
    out.exitCode = 2;
    return out;
  }
  // The empty test comes first, since splitHostPort would refuse an empty text and turn an unused
  // option into an error.
  if (!metricsListen.empty() && !splitHostPort(metricsListen, cfg.metricsHost, cfg.metricsPort)) {
    std::fprintf(stderr, "--metrics-listen: expected HOST:PORT, got %s\n", metricsListen.c_str());
    out.exitCode = 2;
    return out;
  }
  // rfind with position 0 can match only at the very start, so this is a prefix test; both URL
  // schemes that libpq knows are let through, and an empty URL skips it because it selects SQLite.
  if (!cfg.databaseUrl.empty() && cfg.databaseUrl.rfind("postgresql://", 0) != 0 &&
      cfg.databaseUrl.rfind("postgres://", 0) != 0) {
    // The URL may hold a password: it is not repeated.
    std::fprintf(stderr, "--database: expected a postgresql:// URL\n");
    out.exitCode = 2;
    return out;
  }
  // The test source is a local stand-in for the sites, never a way to reach another machine.
  if (!cfg.iconTestOrigin.empty() && cfg.iconTestOrigin.rfind("http://127.0.0.1:", 0) != 0) {
    std::fprintf(stderr, "--icon-test-origin: expected http://127.0.0.1:PORT\n");
    out.exitCode = 2;
    return out;
  }
  while (!cfg.origin.empty() && cfg.origin.back() == '/') cfg.origin.pop_back();
  // Paths that were not given are handed on empty; the DATA/outbox and DATA/breach defaults are
  // not filled in here.
  cfg.dataDir = data;
  cfg.outboxDir = outbox;
  cfg.breachDir = breach;
  cfg.webDir = webDir;
  cfg.siteDir = siteDir;
  cfg.downloadDir = downloadDir;
  // Back from the typed units to those of Config: 900 seconds become 900000 ms. A new option with
  // a local of its own needs its line in this block, or the parsed value is lost.
  cfg.accessTtlMs = accessTtl * 1000;
  cfg.refreshTtlMs = refreshTtl * 1000;
  cfg.codeWindowMs = codeWindow * 1000;
  cfg.signInWindowMs = signInWindow * 1000;
  cfg.signInStartWindowMs = signInStartWindow * 1000;
  cfg.inviteWindowMs = inviteWindow * 1000;
  cfg.shareWindowMs = shareWindow * 1000;
  // The cast comes before the multiplication, so the product is computed in size_t: 1024 KiB give
  // 1048576 bytes.
  cfg.maxJsonBody = static_cast<std::size_t>(maxBodyKib) * 1024;
  cfg.storageQuotaBytes = quotaMib << 20;
  cfg.orphanFileGraceMs = orphanGrace * 1000;
  cfg.idpTicketTtlMs = idpTicketTtl * 1000;
  // getenv returns null for an unset variable, which must not be assigned to a string; the secret
  // then stays empty.
  if (const char *secret = std::getenv("ZENTROVALE_IDP_CLIENT_SECRET")) cfg.idpClientSecret = secret;
  // Has to follow the trimming of slashes from the origin, otherwise an origin typed with a final
  // slash would give "//api" in the callback address, which would differ from the one registered
  // at the provider.
  if (cfg.idpRedirect.empty()) cfg.idpRedirect = cfg.origin + "/api/v1/idp/callback";
  // The default applies only to an empty list: one --idp-app replaces ORIGIN/app/ rather than
  // adding to it.
  if (cfg.idpApps.empty()) cfg.idpApps.push_back(cfg.origin + "/app/");
  return out;
}

} // namespace zqr::server
