/*
 * Turns the argument list into a HostOptions in one left-to-right pass, so a repeated option keeps
 * its last value. Bad input to a known option throws UsageError, while an unrecognised argument is
 * kept in order in `rest`. Help and version only set flags here; acting on them is the caller's
 * job.
 */
#include "options.hpp"

#include "app_identity.hpp"

namespace zqr::host {
namespace {
// Answers -1 for anything but 0 to 65535. The five-digit cap keeps std::stoi within an int:
// "70000" parses and then fails the range check, and "123456" is never parsed.
int parsePort(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  int port = std::stoi(text);
  return port <= 65535 ? port : -1;
}
}  // namespace

HostOptions parseOptions(const std::vector<std::string>& args, const char* envApi) {
  HostOptions o;
  o.api = envApi && *envApi ? envApi : kDefaultApi;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the text after "=", or else consumes the next argument by advancing the loop's `i`, so
    // call it once per option.
    auto value = [&](const std::string& flag) -> std::string {
      auto eq = a.find('=');
      if (eq != std::string::npos && a.substr(0, eq) == flag) return a.substr(eq + 1);
      if (i + 1 >= args.size()) throw UsageError(flag + " needs a value");
      return args[++i];
    };
    // Matching up to the "=" keeps a longer name such as "--apiary" from passing as "--api".
    auto is = [&](const std::string& flag) { return a == flag || a.rfind(flag + "=", 0) == 0; };
    if (is("--api")) {
      o.api = value("--api");
    } else if (a == "--serve") {
      o.serve = true;
    } else if (is("--listen")) {
      std::string v = value("--listen");
      // The last colon splits host from port because an IPv6 host has its own: "[::1]:8200" gives
      // "[::1]", unwrapped below to "::1", and port 8200.
      auto colon = v.rfind(':');
      if (colon == std::string::npos) throw UsageError("--listen takes HOST:PORT, e.g. 127.0.0.1:8200");
      o.listenHost = v.substr(0, colon);
      if (o.listenHost.size() > 2 && o.listenHost.front() == '[' && o.listenHost.back() == ']') {
        o.listenHost = o.listenHost.substr(1, o.listenHost.size() - 2);
      }
      o.listenPort = parsePort(v.substr(colon + 1));
      if (o.listenPort < 0) throw UsageError("--listen: not a port: " + v.substr(colon + 1));
    } else if (is("--smoke-report")) {
      o.smokeReport = value("--smoke-report");
    } else if (is("--smoke-steps")) {
      o.smokeSteps = value("--smoke-steps");
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else {
      o.rest.push_back(a);
    }
  }
  return o;
}

std::string usage() {
  return "Usage: zentrovale-vault [--api URL] [--serve [--listen HOST:PORT]]\n"
         "  --api URL           the service's API address (default: $ZQR_API or http://127.0.0.1:8080/api)\n"
         "  --serve             run in a browser instead of a window; prints the address to open\n"
         "  --listen HOST:PORT  browser mode's loopback address (default 127.0.0.1 and a free port)\n"
         "  --version           print the version\n";
}

}  // namespace zqr::host
