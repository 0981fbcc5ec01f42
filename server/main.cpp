// zentrovale-server: the reference service of Zentrovale Vault.
#include "app.hpp"
#include "command_line.hpp"
#include "crypto/sodium_init.hpp"

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

int main(int argc, char **argv) {
  auto parsed = zqr::server::parseCommandLine(argc, argv);
  if (parsed.exitCode) return *parsed.exitCode;

  // Signals are taken by one thread only (sigwait), so every other thread, started
  // after this, runs with them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    zqr::crypto::initSodium();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string host = parsed.config.listenHost;
    zqr::server::App app(std::move(parsed.config));
    int port = app.bind();
    std::printf("listening on http://%s:%d\n", host.c_str(), port);
    std::fflush(stdout);
    std::thread signalWatcher([&app, signals] {
      int received = 0;
      sigwait(&signals, &received);
      app.stop();
    });
    signalWatcher.detach();
    app.run();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zentrovale-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
