#pragma once
// A cpp-httplib server on 127.0.0.1 with routes set by the test, for answers the reference
// service never gives (slow headers, HTML errors, bodies on 204). Runs on its own thread.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace zqr::testing {

class ScriptedServer {
 public:
  ScriptedServer() = default;
  ~ScriptedServer() { stop(); }

  httplib::Server& http() { return server_; }

  // Binds a free loopback port and starts serving; returns the base URL ("http://127.0.0.1:port").
  std::string start() {
    // One request per connection: idle keep-alive connections would hold the server's few
    // worker threads and make stop() wait for their time-out.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("could not bind a loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return base();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace zqr::testing
