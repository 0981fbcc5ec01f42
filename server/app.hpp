#pragma once
// One running service: the HTTP server over the routes, the metrics page on its own
// address when asked for, and a janitor that clears
// expired sign-in state, deletes attachments whose item never came, and purges closed
// accounts whose grace period is over.
#include "config.hpp"
#include "http/router.hpp"
#include "services.hpp"
#include "web/public_site.hpp"
#include "web/web_bundle.hpp"

#include <condition_variable>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <thread>

namespace zqr::server {

class App {
public:
  explicit App(Config config);
  ~App();
  // Binds the listening socket; returns the bound port (the chosen one for port 0).
  int bind();
  // Serves until stop() is called.
  void run();
  void stop();

private:
  void janitorLoop();
  std::string metricsPage();

  Services services_;
  http::Router router_;
  std::unique_ptr<web::WebBundle> web_; // with --web-dir
  std::unique_ptr<web::PublicSite> site_; // with --site-dir or --download-dir
  httplib::Server server_;
  std::unique_ptr<httplib::Server> metricsServer_; // with --metrics-listen
  std::thread metricsThread_;
  std::thread janitor_;
  std::mutex janitorMutex_;
  std::condition_variable janitorWake_;
  bool stopping_ = false;
};

// One pass of the janitor (public for tests).
void sweepExpired(db::Connection &db, files::Attachments &files, std::int64_t now, std::int64_t orphanFileGraceMs);

} // namespace zqr::server
