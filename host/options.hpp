#pragma once
// The desktop app's command line: [--api URL] [--serve [--listen HOST:PORT]].
#include <stdexcept>
#include <string>
#include <vector>

namespace zqr::host {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct HostOptions {
  std::string api;  // --api, else $ZQR_API, else http://127.0.0.1:8080/api
  bool serve = false;
  std::string listenHost = "127.0.0.1";
  int listenPort = 0;
  std::string smokeReport;
  std::string smokeSteps;  // test builds only: page scripts the smoke test runs after the report's checks
  bool help = false;
  bool version = false;
  std::vector<std::string> rest;  // left for the toolkit (e.g. --display)
};

// `envApi` is $ZQR_API (may be null).
HostOptions parseOptions(const std::vector<std::string>& args, const char* envApi);
std::string usage();

}  // namespace zqr::host
