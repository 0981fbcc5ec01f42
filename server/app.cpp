#include "app.hpp"

#include "clock.hpp"
#include "http/answer_encoding.hpp"
#include "http/errors.hpp"
#include "http/idempotency.hpp"
#include "routes/routes.hpp"
#include "store/idp_links.hpp"

#include <cstdio>
#include <stdexcept>

namespace zqr::server {

namespace {
constexpr std::int64_t kClosedAccountKeptMs = 7LL * 24 * 60 * 60 * 1000;
constexpr auto kJanitorInterval = std::chrono::minutes(1);
constexpr auto kUnnamedObjectGrace = std::chrono::hours(1);
} // namespace

App::App(Config config) : services_(std::move(config)) {
  http::setLogFormat(services_.config.logFormat == "json" ? http::LogFormat::Json : http::LogFormat::Text);
  routes::addAllRoutes(router_);
  router_.setJsonBodyLimit(services_.config.maxJsonBody);
  router_.install(server_, services_);
  if (!services_.config.webDir.empty()) web_ = std::make_unique<web::WebBundle>(services_.config.webDir);
  if (!services_.config.siteDir.empty() || !services_.config.downloadDir.empty()) {
    // The public site takes every path the API does not, handing the web bundle its own.
    site_ = std::make_unique<web::PublicSite>(services_.config.siteDir, services_.config.downloadDir,
                                             services_.config.origin);
    site_->install(server_, web_.get());
  } else if (web_) {
    web_->install(server_);
  }
  const int threads = services_.config.threads;
  server_.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  server_.set_payload_max_length(router_.largestBody());
  // Bodies over their route's limit are refused from the headers, before being read.
  server_.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
    return router_.refuseOversizedBody(req, res) ? httplib::Server::HandlerResponse::Handled
                                                 : httplib::Server::HandlerResponse::Unhandled;
  });
  server_.set_keep_alive_max_count(1000);
  // An idle connection holds its thread; a short wait keeps idle callers from holding
  // every thread for long.
  server_.set_keep_alive_timeout(services_.config.keepAliveSeconds);
  server_.set_tcp_nodelay(true);
  // Answers made by the HTTP layer itself (unknown paths, bodies over the limit) get
  // the same JSON error body as the routes' own.
  server_.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &req, httplib::Response &res) {
    http::takeAcceptEncoding(req); // these bodies are small: sent as they are
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    std::string code = res.status == 413 ? "too_large" : res.status == 404 ? "not_found" : "error";
    std::string detail = res.status == 413   ? "The request is too large."
                         : res.status == 404 ? "There is nothing at this address."
                                             : "The request couldn’t be handled.";
    res.set_content(http::errorBody(code, detail).dump(), "application/json");
    return httplib::Server::HandlerResponse::Handled;
  }));
  server_.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr) {
    http::takeAcceptEncoding(req);
    res.status = 500;
    res.set_content(http::errorBody("server_error", "Something went wrong on our side. Try again.").dump(),
                    "application/json");
  });
  janitor_ = std::thread([this] { janitorLoop(); });
}

App::~App() {
  stop();
  if (metricsServer_) metricsServer_->stop();
  if (metricsThread_.joinable()) metricsThread_.join();
  {
    std::lock_guard lock(janitorMutex_);
    stopping_ = true;
  }
  janitorWake_.notify_all();
  if (janitor_.joinable()) janitor_.join();
}

int App::bind() {
  const auto &cfg = services_.config;
  int port = cfg.listenPort;
  if (port == 0) {
    port = server_.bind_to_any_port(cfg.listenHost);
    if (port < 0) throw std::runtime_error("cannot listen on " + cfg.listenHost);
  } else if (!server_.bind_to_port(cfg.listenHost, port)) {
    throw std::runtime_error("cannot listen on " + cfg.listenHost + ":" + std::to_string(port));
  }
  if (cfg.metricsPort >= 0) {
    metricsServer_ = std::make_unique<httplib::Server>();
    metricsServer_->Get("/metrics", [this](const httplib::Request &, httplib::Response &res) {
      res.set_content(metricsPage(), "text/plain; version=0.0.4; charset=utf-8");
    });
    int metricsPort = cfg.metricsPort;
    if (metricsPort == 0)
      metricsPort = metricsServer_->bind_to_any_port(cfg.metricsHost);
    else if (!metricsServer_->bind_to_port(cfg.metricsHost, metricsPort))
      metricsPort = -1;
    if (metricsPort < 0) throw std::runtime_error("cannot listen on " + cfg.metricsHost + " for metrics");
    std::fprintf(stderr, "metrics on http://%s:%d/metrics\n", cfg.metricsHost.c_str(), metricsPort);
    metricsThread_ = std::thread([this] { metricsServer_->listen_after_bind(); });
  }
  return port;
}

std::string App::metricsPage() {
  std::vector<http::Metrics::Gauge> gauges;
  http::Metrics::Gauge bytes{"zentrovale_file_bytes", "Bytes of attachments stored, by where they are.", {}, "storage"};
  http::Metrics::Gauge count{"zentrovale_files", "Attachments stored, by where they are.", {}, "storage"};
  for (const char *where : {"folder", "database"}) bytes.byLabel[where] = count.byLabel[where] = 0;
  try {
    auto conn = services_.db.acquire();
    auto st = conn->query("SELECT COALESCE(storage, 'folder'), COALESCE(SUM(size), 0), COUNT(*) FROM files GROUP BY 1");
    while (st.step()) {
      bytes.byLabel[st.text(0)] = static_cast<double>(st.int64(1));
      count.byLabel[st.text(0)] = static_cast<double>(st.int64(2));
    }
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
    for (const auto &e : std::filesystem::directory_iterator(services_.config.outboxDir, ec))
      waiting += e.path().extension() == ".eml";
    gauges.push_back({"zentrovale_outbox_messages", "Messages in the mail outbox folder.", {{"", waiting}}, ""});
  }
  return services_.metrics.render(gauges);
}

void App::run() { server_.listen_after_bind(); }

void App::stop() {
  if (server_.is_running()) server_.stop();
}

void App::janitorLoop() {
  std::unique_lock lock(janitorMutex_);
  while (!stopping_) {
    lock.unlock();
    try {
      auto conn = services_.db.acquire();
      std::int64_t now = nowMs();
      sweepExpired(*conn, services_.files, now, services_.config.orphanFileGraceMs);
      services_.challenges.sweep(*conn, now);
      for (const auto *throttle : services_.throttles()) throttle->sweep(*conn, now);
      services_.metrics.janitorRun(true);
    } catch (const std::exception &e) {
      services_.metrics.janitorRun(false);
      std::fprintf(stderr, "cleanup failed: %s\n", e.what());
    }
    lock.lock();
    janitorWake_.wait_for(lock, kJanitorInterval, [this] { return stopping_; });
  }
}

void sweepExpired(db::Connection &db, files::Attachments &files, std::int64_t now, std::int64_t orphanFileGraceMs) {
  db.execute("DELETE FROM device_verifications WHERE expires_at <= ?1", now);

  // Attachments are uploaded before their item's first save; one whose item never came
  // (or is gone) after the grace period is deleted.
  {
    std::vector<std::pair<std::string, std::string>> orphans; // file id, stored object
    {
      auto st = db.query("SELECT f.id, COALESCE(f.blob, f.id) FROM files f WHERE f.created_at <= ?1 AND NOT EXISTS "
                         "(SELECT 1 FROM items i WHERE i.id = f.item_id AND i.vault_id = f.vault_id AND i.deleted = 0)",
                         now - orphanFileGraceMs);
      while (st.step()) orphans.emplace_back(st.text(0), st.text(1));
    }
    for (const auto &[id, object] : orphans) {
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
    db::Transaction tx(db);
    std::string teamId;
    {
      auto st = db.query("SELECT team_id FROM team_members WHERE account_id = ?1", accountId);
      if (st.step()) teamId = st.text(0);
    }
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
        auto st = db.query(std::string("SELECT ") + files::kStoredObject + " FROM files WHERE vault_id = ?1", vaultId);
        while (st.step()) fileIds.push_back(st.text(0));
      }
      db.execute("UPDATE vaults SET parent_id = NULL WHERE parent_id = ?1", vaultId);
      db.execute("DELETE FROM vaults WHERE id = ?1", vaultId);
    }
    db.execute("DELETE FROM activity WHERE account_id = ?1", accountId);
    db.execute("DELETE FROM idempotency WHERE account_id = ?1", accountId);
    db.execute("DELETE FROM accounts WHERE id = ?1", accountId);
    if (!teamId.empty())
      db.execute("DELETE FROM teams WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM team_members WHERE team_id = ?1)",
                 teamId);
    tx.commit();
    for (const auto &id : fileIds) files.remove(id);
  }
}

} // namespace zqr::server
