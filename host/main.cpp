// zentrovale-vault: the desktop app, or with --serve the same core and UI for a browser.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "app_identity.hpp"
#include "assets/asset_table.hpp"
#include "assets/content_security_policy.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/bio_commands.hpp"
#include "commands/update_commands.hpp"
#include "crypto/process_protection.hpp"
#include "desktop/desktop_app.hpp"
#include "local_channel/browser_channel.hpp"
#include "local_channel/ssh_agent_channel.hpp"
#include "runtime/ssh_agent.hpp"
#include "options.hpp"
#include "platform/fprintd_enrolment.hpp"
#include "platform/libsecret_store.hpp"
#include "platform/polkit_authority.hpp"
#include "platform/single_instance.hpp"
#include "serve/browser_mode.hpp"
#include "version.hpp"
#ifdef ZQR_TEST_DOUBLES
#include "platform/fake_polkit_authority.hpp"
#endif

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
  // The extension treats the UI's own addresses as vault pages (the token is not part of them).
  const std::string address = server.address();
  auto browserChannel =
      openBrowserChannel(core, {address.substr(0, address.find("/#")), "http://localhost:" + std::to_string(server.port())});
  auto sshAgent = openSshAgentChannel(core);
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

// The owner check: polkit, or in a test build with ZQR_TEST_POLKIT set, the fake that answers as
// scripted (the smoke test has no system bus and nobody to answer a prompt).
std::unique_ptr<PolkitAuthority> ownerCheck() {
#ifdef ZQR_TEST_DOUBLES
  if (const char* script = std::getenv("ZQR_TEST_POLKIT"); script && *script) {
    std::cerr << "test build: the owner check answers \"" << script << "\" without asking" << std::endl;
    return std::make_unique<FakePolkitAuthority>(script);
  }
#endif
  return std::make_unique<SystemPolkitAuthority>();
}

int runDesktop(HostOptions& options, const AssetTable& assets, int& argc, char**& argv) {
  // The guard comes first, so a second launch exits before it creates anything.
  auto instance = SingleInstance::claim(SingleInstance::defaultDir());
  if (instance->role() == SingleInstance::Role::Secondary) {
    instance->activatePrimary();
    return 0;
  }
  if (instance->role() == SingleInstance::Role::Failed) throw std::runtime_error(instance->error());
#ifndef ZQR_TEST_DOUBLES
  if (!options.smokeSteps.empty()) throw UsageError("--smoke-steps needs a test build (ZQR_TEST_DOUBLES)");
#endif
  // Quick unlock: the Secret Service behind polkit, shared by the page's bio_* commands and the
  // core. A prompt's thread may still run when the window closes, so the pieces are kept for the
  // life of the process rather than destroyed under it.
  static auto* store = new LibsecretStore;
  static auto* polkit = ownerCheck().release();
  static auto* fingerprint = new FprintdEnrolment;
  auto bio = std::make_shared<BioCommands>(QuickUnlockPlatform{*store, *polkit, *fingerprint});
  // The updater reads the manifest from the service's web origin and relaunches with the same
  // arguments (taken before GTK consumes its own).
  std::vector<std::string> launchArgs(argv + 1, argv + argc);
  auto updates = std::make_shared<const UpdateCommands>(
      UpdaterSettings{.manifestUrl = originOf(options.api) + kUpdateManifestPath,
                      .publicKey = kUpdaterPubkey,
                      .currentVersion = zqr::productVersion()},
      [launchArgs](const std::filesystem::path& program) { relaunch(program, launchArgs); });
  zqr::bridge::Core core(
      zqr::bridge::CoreConfig{.apiBase = options.api, .bioBridge = std::make_shared<HostBioBridge>(bio)});
  // A paired browser's "showApp" asks the window forward the way a second launch does.
  auto browserChannel = openBrowserChannel(core, {}, [app = instance.get()] { app->activatePrimary(); });
  auto sshAgent = openSshAgentChannel(core);
  return runDesktopApp(argc, argv,
                       DesktopOptions{.apiBase = options.api,
                                      .smokeReport = options.smokeReport,
                                      .smokeSteps = options.smokeSteps,
                                      .bio = bio,
                                      .updates = updates},
                       core, assets, *instance);
}
}  // namespace

int main(int argc, char** argv) {
  // Blocks of 1 MiB and more (a vault listing's text, parse buffers) are mapped and returned to
  // the system when freed; glibc's self-raising threshold otherwise keeps them in a fragmented heap.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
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
