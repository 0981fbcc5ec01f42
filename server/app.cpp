/*
 * Builds and runs the whole service: the constructor turns the configuration into a router, the
 * optional static sites and a transport, then starts the cleanup thread. bind() opens the sockets
 * and must come before run(), which serves until stop(). A request first meets checkHead with its
 * headers, then handle, which picks the API, the site or the web bundle and gives empty errors a
 * body. The janitor thread meanwhile repeats sweepExpired; it shares services_ with the request
 * threads and stopping_ with the destructor.
 */
#include "app.hpp"

#include "clock.hpp"
#include "http/answer_encoding.hpp"
#include "http/errors.hpp"
#include "http/idempotency.hpp"
#include "routes/routes.hpp"
#include "store/idp_links.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace zqr::server {

namespace {
// Seven days, or 604,800,000 ms. An account closed at time T is purged by the first pass that runs
// at or after T plus this.
constexpr std::int64_t kClosedAccountKeptMs = 7LL * 24 * 60 * 60 * 1000;
// Counted from the end of one pass to the start of the next, so a slow pass delays the next one
// instead of overlapping it.
constexpr auto kJanitorInterval = std::chrono::minutes(1);
constexpr auto kUnnamedObjectGrace = std::chrono::hours(1);
} // namespace

// The order matters: routes and the JSON limit are set before largestBody() is asked, and the
// janitor starts last. It starts in the body because the mutex, condition variable and flag it
// uses are declared after janitor_ and would not exist yet in the initialiser list. Were something
// to throw after it started, a joinable thread would be destroyed, which ends the process.
App::App(Config config) : services_(std::move(config)) {
  http::setLogFormat(services_.config.logFormat == "json" ? http::LogFormat::Json : http::LogFormat::Text);
  routes::addAllRoutes(router_);
  router_.setJsonBodyLimit(services_.config.maxJsonBody);
  if (!services_.config.webDir.empty()) web_ = std::make_unique<web::WebBundle>(services_.config.webDir);
  if (!services_.config.siteDir.empty() || !services_.config.downloadDir.empty())
    site_ = std::make_unique<web::PublicSite>(services_.config.siteDir, services_.config.downloadDir,
                                             services_.config.origin);
  // Read from services_, because the constructor's own parameter has been moved from.
  const auto &cfg = services_.config;
  http::TransportLimits limits;
  limits.headerBytes = static_cast<std::size_t>(cfg.maxHeaderKib) * 1024;
  limits.headerCount = static_cast<std::size_t>(cfg.maxHeaders);
  limits.headerSeconds = cfg.headerSeconds;
  limits.bodyChunkSeconds = cfg.bodySeconds;
  limits.keepAliveSeconds = cfg.keepAliveSeconds;
  // Each connection is one descriptor; the rest are kept for the database, files and mail.
  const std::size_t files = http::raiseOpenFileLimit();
  const std::size_t reserved = 256;
  // The smaller of the configured cap and what the descriptor limit leaves. With 1024 files, 1024
  // > 512 gives 768 connections; with 400, reserving 256 would leave too few, so half, 200, is
  // used. Both rules meet at 512, where each gives 256.
  limits.maxConnections = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(cfg.maxConnections), files > 2 * reserved ? files - reserved : files / 2));
  limits.maxConnectionsPerAddress = cfg.maxConnectionsPerAddress;
  limits.uncappedAddresses = cfg.trustedProxies;
  limits.backlog = cfg.listenBacklog;
  limits.ioThreads = cfg.ioThreads;
  limits.requestThreads = cfg.threads;
  // One number has to serve all routes here, so it is the largest; the tighter limit of a single
  // route is applied by checkHead.
  limits.maxBody = router_.largestBody();
  transport_ = std::make_unique<http::Transport>(
      limits, [this](http::Request &req, http::Response &res) { handle(req, res); },
      [this](http::Request &req, http::Response &res) { return checkHead(req, res); },
      [](int status) { http::logRequest("-", "(transport)", status, 0, "-"); });
  janitor_ = std::thread([this] { janitorLoop(); });
}

namespace {
// Matches "/api" and "/api/x" but not "/apix". Searching with rfind from position 0 tests the
// prefix alone and doesn't scan the path.
bool underApi(const std::string &path) { return path == "/api" || path.rfind("/api/", 0) == 0; }
} // namespace

// Paths outside the API return false without asking the router, so they go on to handle.
bool App::checkHead(http::Request &req, http::Response &res) {
  // Bodies over their route's limit are refused from the headers, before being read.
  return underApi(req.path) && router_.refuseOversizedBody(services_, req, res);
}

// The order of the branches is the routing rule. A configured site takes GET and HEAD outside the
// API and is given the web bundle, or null when there is none, so the bundle's own branch is
// reached only without a site. Other methods outside the API end as 404.
void App::handle(http::Request &req, http::Response &res) {
  const bool get = req.method == "GET" || req.method == "HEAD";
  try {
    if (underApi(req.path))
      router_.dispatch(services_, req, res);
    else if (get && site_)
      site_->handle(req, res, web_.get());
    else if (get && web_ && web::WebBundle::takesPath(req.path))
      web_->handle(req, res);
    else
      res.status = 404;
  } catch (const std::exception &e) {
    // The exception's text goes to the log alone; the client gets a fixed message.
    std::fprintf(stderr, "error in %s %s: %s\n", req.method.c_str(), req.path.c_str(), e.what());
    // Starts from a fresh response, so headers or half a body set before the throw don't end up in
    // the 500.
    res = http::Response();
    res.status = 500;
    res.set_content(http::errorBody("server_error", "Something went wrong on our side. Try again.").dump(),
                    "application/json");
    return;
  }
  // Answers with nothing to say (unknown paths) get the same JSON error body as the
  // routes' own.
  if (res.status >= 400 && res.body.empty() && !res.streamed()) {
    // Statuses other than 413 and 404 share the general code: an empty 405, for instance, is sent
    // as "error" with its status unchanged. Streamed answers were left out above because their
    // empty body field doesn't mean there is no content.
    std::string code = res.status == 413 ? "too_large" : res.status == 404 ? "not_found" : "error";
    std::string detail = res.status == 413   ? "The request is too large."
                         : res.status == 404 ? "There is nothing at this address."
                                             : "The request couldn’t be handled.";
    res.set_content(http::errorBody(code, detail).dump(), "application/json");
  }
}

// Threads that use this object are stopped and joined before its members go. run() executes on its
// caller's thread, which isn't joined here, so it must have returned before the App is destroyed.
App::~App() {
  stop();
  if (metricsTransport_) metricsTransport_->stop();
  if (metricsThread_.joinable()) metricsThread_.join();
  {
    // Set under the mutex so the change can't fall between the janitor's test of the flag and its
    // wait; the wake-up would then be missed and the join could last a full interval.
    std::lock_guard lock(janitorMutex_);
    stopping_ = true;
  }
  janitorWake_.notify_all();
  // A pass already under way is finished first, so this can take as long as a cleanup does.
  if (janitor_.joinable()) janitor_.join();
}

// Opens the public socket and, when metricsPort isn't negative, the metrics one too. Metrics are
// served from here on, before run() is called. Either address failing throws.
int App::bind() {
  const auto &cfg = services_.config;
  int port = transport_->bind(cfg.listenHost, cfg.listenPort);
  if (port < 0)
    throw std::runtime_error("cannot listen on " + cfg.listenHost +
                             (cfg.listenPort ? ":" + std::to_string(cfg.listenPort) : std::string()));
  if (cfg.metricsPort >= 0) {
    // A listener of its own, small and never the public one: only GET /metrics.
    http::TransportLimits small;
    small.ioThreads = 1;
    small.requestThreads = 1;
    small.maxConnections = 64;
    small.maxBody = 0;
    metricsTransport_ = std::make_unique<http::Transport>(
        small,
        [this](http::Request &req, http::Response &res) {
          if ((req.method == "GET" || req.method == "HEAD") && req.path == "/metrics")
            res.set_content(metricsPage(), "text/plain; version=0.0.4; charset=utf-8");
          else
            res.status = 404;
        },
        [](http::Request &, http::Response &) { return false; });
    int metricsPort = metricsTransport_->bind(cfg.metricsHost, cfg.metricsPort);
    if (metricsPort < 0) throw std::runtime_error("cannot listen on " + cfg.metricsHost + " for metrics");
    std::fprintf(stderr, "metrics on http://%s:%d/metrics\n", cfg.metricsHost.c_str(), metricsPort);
    metricsThread_ = std::thread([this] { metricsTransport_->run(); });
  }
  return port;
}

// Builds the gauges afresh for each request, then lets services_.metrics render them with its own
// figures.
std::string App::metricsPage() {
  std::vector<http::Metrics::Gauge> gauges;
  http::Metrics::Gauge bytes{"zentrovale_file_bytes", "Bytes of attachments stored, by where they are.", {}, "storage"};
  http::Metrics::Gauge count{"zentrovale_files", "Attachments stored, by where they are.", {}, "storage"};
  // Both places start at zero, so one without files is still reported as 0 and not left out.
  for (const char *where : {"folder", "database"}) bytes.byLabel[where] = count.byLabel[where] = 0;
  try {
    auto conn = services_.db.acquire();
    // Rows with a NULL storage count as "folder"; grouping by the first column groups by that
    // replaced value, so they join the rows that say so outright.
    auto st = conn->query("SELECT COALESCE(storage, 'folder'), COALESCE(SUM(size), 0), COUNT(*) FROM files GROUP BY 1");
    while (st.step()) {
      bytes.byLabel[st.text(0)] = static_cast<double>(st.int64(1));
      count.byLabel[st.text(0)] = static_cast<double>(st.int64(2));
    }
    // Added only after the query has been read to its end: if the database fails, the two file
    // gauges are left out while the rest of the page is still answered.
    gauges.push_back(std::move(bytes));
    gauges.push_back(std::move(count));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "metrics: %s\n", e.what());
  }
  gauges.push_back({"zentrovale_db_pool_size", "Database connections in the pool.",
                    {{"", static_cast<double>(services_.config.dbConnections)}}, ""});
  if (services_.config.smtpUrl.empty()) {
    double waiting = 0;
    std::error_code ec;
    // A folder that can't be opened sets ec and gives an empty range, so the gauge reads 0. Each
    // comparison adds 1 or 0.
    for (const auto &e : std::filesystem::directory_iterator(services_.config.outboxDir, ec))
      waiting += e.path().extension() == ".eml";
    gauges.push_back({"zentrovale_outbox_messages", "Messages in the mail outbox folder.", {{"", waiting}}, ""});
  }
  return services_.metrics.render(gauges);
}

void App::run() { transport_->run(); }

void App::stop() { transport_->stop(); }

// The first pass runs at once, without waiting an interval. The mutex is held while the flag is
// tested and during the wait's own checks, but not during the pass, so the destructor can set the
// flag while cleanup is working.
void App::janitorLoop() {
  std::unique_lock lock(janitorMutex_);
  while (!stopping_) {
    lock.unlock();
    try {
      // Lives inside the try block, so the connection is released before the wait and isn't held
      // through the idle minute.
      auto conn = services_.db.acquire();
      std::int64_t now = nowMs();
      sweepExpired(*conn, services_.files, now, services_.config.orphanFileGraceMs);
      services_.challenges.sweep(*conn, now);
      for (const auto *throttle : services_.throttles()) throttle->sweep(*conn, now);
      services_.metrics.janitorRun(true);
    } catch (const std::exception &e) {
      // An exception gives up the rest of this pass only; the thread lives on and the next pass
      // starts again from the top.
      services_.metrics.janitorRun(false);
      std::fprintf(stderr, "cleanup failed: %s\n", e.what());
    }
    lock.lock();
    // Returns early once stopping_ is set; the predicate sends a spurious wake-up back to waiting.
    janitorWake_.wait_for(lock, kJanitorInterval, [this] { return stopping_; });
  }
}

// The steps are separate, not one transaction, so what was done before a failure stays done and a
// later pass picks up the rest. Only the purge of an account is atomic.
void sweepExpired(db::Connection &db, files::Attachments &files, std::int64_t now, std::int64_t orphanFileGraceMs) {
  db.execute("DELETE FROM device_verifications WHERE expires_at <= ?1", now);

  // Attachments are uploaded before their item's first save; one whose item never came
  // (or is gone) after the grace period is deleted.
  {
    // Gathered first so that the read statement is closed before rows of the same table are
    // deleted.
    std::vector<std::pair<std::string, std::string>> orphans; // file id, stored object
    {
      // The item must be live and in the file's own vault; a match in another vault doesn't keep
      // the file. With now at 10,000 and a grace of 3,000, files created at 7,000 or earlier
      // qualify.
      auto st = db.query("SELECT f.id, COALESCE(f.blob, f.id) FROM files f WHERE f.created_at <= ?1 AND NOT EXISTS "
                         "(SELECT 1 FROM items i WHERE i.id = f.item_id AND i.vault_id = f.vault_id AND i.deleted = 0)",
                         now - orphanFileGraceMs);
      while (st.step()) orphans.emplace_back(st.text(0), st.text(1));
    }
    for (const auto &[id, object] : orphans) {
      // The row goes before the object. Dying in between leaves an object no row names, which
      // sweepStrays can find; the other order would leave a row whose content is gone.
      db.execute("DELETE FROM files WHERE id = ?1", id);
      files.remove(object);
    }
  }
  // Objects no row names: left by an upload or a deletion whose process died between
  // the database and the disk. Young ones may belong to an upload still under way.
  files.sweepStrays(db, kUnnamedObjectGrace, now);
  db.execute("DELETE FROM email_codes WHERE expires_at <= ?1", now);
  store::sweepIdpTickets(db, now);
  db.execute("DELETE FROM sessions WHERE refresh_expires_at <= ?1", now);
  db.execute("DELETE FROM idempotency WHERE created_at <= ?1", now - http::kIdempotencyKeepMs);

  // Closed accounts are deleted for good after their grace period, with every vault of
  // their organisation that no remaining member can open.
  std::vector<std::string> accounts;
  {
    auto st = db.query("SELECT id FROM accounts WHERE closed_at IS NOT NULL AND closed_at <= ?1",
                       now - kClosedAccountKeptMs);
    while (st.step()) accounts.push_back(st.text(0));
  }
  for (const auto &accountId : accounts) {
    std::vector<std::string> fileIds;
    // One transaction for each account: if one purge fails, those already committed stand, and the
    // failed account keeps its rows for the next pass.
    db::Transaction tx(db);
    std::string teamId;
    {
      auto st = db.query("SELECT team_id FROM team_members WHERE account_id = ?1", accountId);
      if (st.step()) teamId = st.text(0);
    }
    // Picks vaults this account can open and nobody else can. If A is open to the account alone
    // and B also to a colleague, only A is returned.
    const char *orphanVaults = "SELECT v.id FROM vaults v JOIN vault_access a ON a.vault_id = v.id "
                               "WHERE a.account_id = ?1 AND NOT EXISTS (SELECT 1 FROM vault_access o "
                               "WHERE o.vault_id = v.id AND o.account_id <> ?1)";
    std::vector<std::string> vaults;
    {
      auto st = db.query(orphanVaults, accountId);
      while (st.step()) vaults.push_back(st.text(0));
    }
    for (const auto &vaultId : vaults) {
      {
        // The object names are noted while the rows can still be found by vault; the objects
        // themselves wait until after the commit.
        auto st = db.query(std::string("SELECT ") + files::kStoredObject + " FROM files WHERE vault_id = ?1", vaultId);
        while (st.step()) fileIds.push_back(st.text(0));
      }
      // Child vaults may still be open to others, so they are detached and kept, not left pointing
      // at a deleted parent.
      db.execute("UPDATE vaults SET parent_id = NULL WHERE parent_id = ?1", vaultId);
      db.execute("DELETE FROM vaults WHERE id = ?1", vaultId);
    }
    db.execute("DELETE FROM activity WHERE account_id = ?1", accountId);
    db.execute("DELETE FROM idempotency WHERE account_id = ?1", accountId);
    db.execute("DELETE FROM accounts WHERE id = ?1", accountId);
    // Asked after the account's deletion, so the team goes only when no membership is left at that
    // point.
    if (!teamId.empty())
      db.execute("DELETE FROM teams WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM team_members WHERE team_id = ?1)",
                 teamId);
    tx.commit();
    // Disk removals can't be rolled back, so they follow the commit; before it, a rollback would
    // bring back rows whose objects were gone.
    for (const auto &id : fileIds) files.remove(id);
  }
}

} // namespace zqr::server
