// zentrovale-server: the reference service of Zentrovale Vault.
#include "app.hpp"
#include "command_line.hpp"
#include "operator_commands.hpp"
#include "crypto/sodium_init.hpp"

#include <curl/curl.h>

#include <csignal>
#include <ctime>
#include <memory>
#include <cstdio>
#include <pthread.h>
#include <thread>

int main(int argc, char **argv) {
  auto parsed = zqr::server::parseCommandLine(argc, argv);
  if (parsed.exitCode) return *parsed.exitCode;
  using zqr::server::OperatorCommand;
  if (parsed.command != OperatorCommand::None) {
    zqr::crypto::initSodium();
    switch (parsed.command) {
    case OperatorCommand::FilesMigrate:
      return zqr::server::runFilesMigrate(parsed.config, parsed.filesTarget);
    case OperatorCommand::Backup:
      return zqr::server::runBackup(parsed.config, parsed.backupFile);
    case OperatorCommand::Restore:
      return zqr::server::runRestore(parsed.config, parsed.backupFile);
    case OperatorCommand::Verify:
      return zqr::server::runVerify(parsed.backupFile);
    case OperatorCommand::None:
      break;
    }
  }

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
    // A database that is not up yet (started alongside the service) is waited for: the
    // service listens only once it is open and migrated, so a load balancer sends nothing
    // to an instance that cannot serve.
    std::unique_ptr<zqr::server::App> started;
    while (!started) {
      try {
        started = std::make_unique<zqr::server::App>(parsed.config);
      } catch (const zqr::server::db::DbError &e) {
        if (e.failure() != zqr::server::db::Failure::Unavailable) throw;
        std::fprintf(stderr, "zentrovale-server: waiting for the database: %s\n", e.what());
        timespec wait{2, 0};
        if (sigtimedwait(&signals, nullptr, &wait) > 0) return 0;
      }
    }
    auto &app = *started;
    int port = app.bind();
    bool v6 = host.find(':') != std::string::npos;
    std::printf("listening on http://%s%s%s:%d\n", v6 ? "[" : "", host.c_str(), v6 ? "]" : "", port);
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
