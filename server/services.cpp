/*
 * Builds the objects that route handlers share, once, from the configuration. The settings are
 * completed and the data folder created first; the server key, database, mailer, file storage and
 * throttles are then set up from them. Mail passes through a wrapper that reports each outcome to
 * the shared metrics. The identity provider client stays null unless its settings count as
 * configured.
 */
#include "services.hpp"

#include "store/recovery.hpp"

#include "mail/outbox.hpp"
#include "mail/smtp.hpp"

namespace zqr::server {

namespace {
// Runs while the config member is initialised, ahead of the members given paths under dataDir, so
// the folder exists by then.
Config withDefaults(Config cfg) {
  if (cfg.outboxDir.empty()) cfg.outboxDir = cfg.dataDir / "outbox";
  if (cfg.breachDir.empty()) cfg.breachDir = cfg.dataDir / "breach";
  std::filesystem::create_directories(cfg.dataDir);
  // Replace, not add: every start drops whatever access group and others had to the data folder,
  // leaving mode 0700.
  std::filesystem::permissions(cfg.dataDir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  return cfg;
}

// Counts every message sent and every one that failed, for the metrics page.
class CountingMailer final : public mail::Mailer {
public:
  CountingMailer(std::unique_ptr<mail::Mailer> inner, http::Metrics &metrics)
      : inner_(std::move(inner)), metrics_(metrics) {}
  void send(const mail::Message &msg) override {
    try {
      inner_->send(msg);
    } catch (...) {
      // Counted as failed and rethrown unchanged, so the caller still sees the error; a message
      // counts as sent only after the inner mailer returns.
      metrics_.mailSent(false);
      throw;
    }
    metrics_.mailSent(true);
  }

private:
  std::unique_ptr<mail::Mailer> inner_;
  http::Metrics &metrics_;
};

std::unique_ptr<mail::Mailer> makeMailer(const Config &cfg, http::Metrics &metrics) {
  std::unique_ptr<mail::Mailer> inner;
  if (!cfg.smtpUrl.empty())
    inner = std::make_unique<mail::SmtpMailer>(cfg.smtpUrl, cfg.mailFrom);
  else
    inner = std::make_unique<mail::OutboxMailer>(cfg.outboxDir, cfg.mailFrom);
  return std::make_unique<CountingMailer>(std::move(inner), metrics);
}
// Attachments go to the database when it is PostgreSQL (instances on several machines then
// share nothing else), to the data folder on SQLite, unless the operator chose.
files::Storage fileStorage(const Config &cfg) {
  // An explicit setting wins. Without one, an empty databaseUrl gives Folder and any other value
  // gives Database.
  if (auto chosen = files::parseStorage(cfg.fileStorage)) return *chosen;
  return cfg.databaseUrl.empty() ? files::Storage::Folder : files::Storage::Database;
}
} // namespace

// Members are built in the order the class declares them, not the order written here: config must
// stay first because later ones read it, and metrics ahead of the mailer, which keeps a reference
// to it.
Services::Services(Config cfg)
    : config(withDefaults(std::move(cfg))), secret(config.dataDir / "server.key"),
      db(db::Location{config.dataDir / "zentrovale.db", config.databaseUrl},
         static_cast<std::size_t>(config.dbConnections)), mailer(makeMailer(config, metrics)),
      challenges(secret, config.challengeTtlMs), files(config.dataDir / "files", db, fileStorage(config)),
      breach(config.breachDir),
      icons(icons::IconSourceOptions{.enabled = config.iconFetch, .testOrigin = config.iconTestOrigin}),
      codeSends("code_sends", config.codeSendLimit, config.codeWindowMs),
      codeFailures("code_failures", config.codeFailureLimit, config.codeWindowMs),
      signInStartsByIp("signin_starts_ip", config.signInStartsPerIp, config.signInStartWindowMs),
      signInStartsByAccount("signin_starts_account", config.signInStartsPerAccount, config.signInStartWindowMs),
      signInFailuresByIp("signin_failures_ip", config.signInFailuresPerIp, config.signInWindowMs),
      signInFailuresByAccount("signin_failures_account", config.signInFailuresPerAccount, config.signInWindowMs),
      invitesByInviter("invites_inviter", config.invitesPerInviter, config.inviteWindowMs),
      invitesByTeam("invites_team", config.invitesPerTeam, config.inviteWindowMs),
      shareRequestsByIp("share_requests_ip", config.shareRequestsPerIp, config.shareWindowMs),
      shareCodeSends("share_code_sends", config.codeSendLimit, config.codeWindowMs),
      shareCodeFailures("share_code_failures", config.codeFailureLimit, config.codeWindowMs),
      recoveryStandInGuesses("recovery_standin_guesses", store::kMaxRecoveryAttempts, store::kRecoveryLifetimeMs),
      recoveryStandInsSpent("recovery_standins_spent", 1, store::kRecoveryLifetimeMs) {
  idp::IdpSettings settings{config.idpIssuer, config.idpClientId, config.idpClientSecret, config.idpRedirect};
  if (settings.configured()) idp = std::make_unique<idp::OidcClient>(std::move(settings));
}

// The pointers lead into this object and are valid only while it lives. A new Throttle member has
// to be added here by hand, or the sweep misses it.
std::vector<const auth::Throttle *> Services::throttles() const {
  return {&codeSends,          &codeFailures,          &signInStartsByIp, &signInStartsByAccount,
          &signInFailuresByIp, &signInFailuresByAccount, &invitesByInviter, &invitesByTeam, &shareRequestsByIp, &shareCodeSends,
          &shareCodeFailures, &recoveryStandInGuesses, &recoveryStandInsSpent};
}

} // namespace zqr::server
