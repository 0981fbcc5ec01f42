// zqr: Zentrovale Vault on the command line.
#include <cstdlib>
#include <malloc.h>
#include <iostream>
#include <string_view>

#include "command_registry.hpp"
#include "crypto/process_protection.hpp"
#include "version.hpp"

int main(int argc, char** argv) {
  // Blocks of 1 MiB and more (a vault listing's text, parse buffers) are mapped and returned to
  // the system when freed; glibc's self-raising threshold otherwise keeps them in a fragmented heap.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  zqr::crypto::protectProcess();  // master passwords and keys never land in a core dump
  CLI::App app{"zqr — Zentrovale Vault on the command line"};
  app.set_version_flag("--version", zqr::productVersion());
  app.require_subcommand(1);

  zqr::cli::GlobalOptions options;
  const char* envApi = std::getenv("ZQR_API");
  options.api = envApi && *envApi ? envApi : "http://127.0.0.1:8080/api";
  app.add_option("--api", options.api, "Service API address (default: $ZQR_API or http://127.0.0.1:8080/api)");
  app.add_option("--data-dir", options.dataDir, "Folder of this device's local store");

  zqr::cli::setupCommands(app, options);
  // What follows "--" belongs to the program `zqr run` starts, flags and all.
  int parsed = argc;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") {
      parsed = i;
      options.afterDashes.assign(argv + i + 1, argv + argc);
      break;
    }
  }
  try {
    app.parse(parsed, argv);
    if (!options.afterDashes.empty()) {
      std::cerr << "Only zqr run takes a program after --.\n";
      return 2;
    }
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  } catch (const zqr::cli::UserError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
