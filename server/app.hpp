#pragma once
// One running service: the HTTP transport over the routes, the metrics page on its own
// address when asked for, and a janitor that clears
// expired sign-in state, deletes attachments whose item never came, and purges closed
// accounts whose grace period is over.
#include "config.hpp"
#include "http/router.hpp"
#include "http/transport.hpp"
#include "services.hpp"
#include "web/public_site.hpp"
#include "web/web_bundle.hpp"

#include <condition_variable>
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
  // Every request: the API through the router, other GETs to the site or the web bundle;
  // answers without a body get the JSON error body.
  void handle(http::Request &req, http::Response &res);
  bool checkHead(http::Request &req, http::Response &res);

  Services services_;
  http::Router router_;
  std::unique_ptr<web::WebBundle> web_; // with --web-dir
  std::unique_ptr<web::PublicSite> site_; // with --site-dir or --download-dir
  std::unique_ptr<http::Transport> transport_;
  std::unique_ptr<http::Transport> metricsTransport_; // with --metrics-listen
  std::thread metricsThread_;
  std::thread janitor_;
  std::mutex janitorMutex_;
  std::condition_variable janitorWake_;
  bool stopping_ = false;
};

// One pass of the janitor (public for tests).
void sweepExpired(db::Connection &db, files::Attachments &files, std::int64_t now, std::int64_t orphanFileGraceMs);

} // namespace zqr::server
