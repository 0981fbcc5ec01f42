// zentrovale-vault: the desktop app, or with --serve the same core and UI for a browser.
#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <thread>

#include "app_identity.hpp"
#include "assets/asset_table.hpp"
#include "assets/content_security_policy.hpp"
#include "bridge/dispatcher.hpp"
#include "crypto/process_protection.hpp"
#include "desktop/desktop_app.hpp"
#include "options.hpp"
#include "platform/single_instance.hpp"
#include "serve/browser_mode.hpp"
#include "version.hpp"

namespace {
using namespace zqr::host;

int runBrowserMode(const HostOptions& options, const AssetTable& assets) {
  // Ctrl+C and SIGTERM end the server cleanly: block them everywhere, wait for them on one thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  zqr::bridge::Core core(zqr::bridge::CoreConfig{.apiBase = options.api});
  BrowserModeServer server(core, assets,
                           BrowserModeOptions{.listenHost = options.listenHost,
                                              .port = options.listenPort,
                                              .serviceOrigin = originOf(options.api)});
  if (!server.bind()) throw std::runtime_error(server.error());
  // The first line is the address (tests and scripts read it); the token is shown nowhere else.
  std::cout << server.address() << std::endl;
  std::cerr << "Zentrovale Vault is running in browser mode. Open the address above; Ctrl+C stops it." << std::endl;
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });
  server.run();
  // run() also returns if the server fails; wake the waiter so it can finish.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}

int runDesktop(HostOptions& options, const AssetTable& assets, int& argc, char**& argv) {
  // The guard comes first, so a second launch exits before it creates anything.
  auto instance = SingleInstance::claim(SingleInstance::defaultDir());
  if (instance->role() == SingleInstance::Role::Secondary) {
    instance->activatePrimary();
    return 0;
  }
  if (instance->role() == SingleInstance::Role::Failed) throw std::runtime_error(instance->error());
  zqr::bridge::Core core(zqr::bridge::CoreConfig{.apiBase = options.api});
  return runDesktopApp(argc, argv, DesktopOptions{.apiBase = options.api, .smokeReport = options.smokeReport}, core,
                       assets, *instance);
}
}  // namespace

int main(int argc, char** argv) {
  zqr::crypto::protectProcess();  // the unlocked vault never lands in a core dump
  try {
    HostOptions options = parseOptions(std::vector<std::string>(argv + 1, argv + argc), std::getenv("ZQR_API"));
    if (options.help) {
      std::cout << usage();
      return 0;
    }
    if (options.version) {
      std::cout << zqr::kProductName << " " << zqr::productVersion() << "\n";
      return 0;
    }
    AssetTable assets(embeddedAssets());
    if (options.serve) {
      if (!options.rest.empty()) throw UsageError("unknown option: " + options.rest.front());
      return runBrowserMode(options, assets);
    }
    return runDesktop(options, assets, argc, argv);
  } catch (const UsageError& e) {
    std::cerr << e.what() << "\n" << usage();
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "error while running Zentrovale Vault: " << e.what() << "\n";
    return 1;
  }
}
