// Browser mode's command requests (POST /_zqr/core bodies) and the service address it is given.
#include <string>

#include "api/service_address.hpp"
#include "fuzz_input.hpp"
#include "serve/command_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr;
  std::string body(fuzz::asText(data, size));
  auto request = host::takeCommandRequest(body);
  if (!body.empty()) __builtin_trap();  // the text must be gone
  if (!request.is_discarded() && request.is_object()) {
    auto command = request.find("command");
    if (command != request.end() && command->is_string()) (void)command->get<std::string>();
  }
  (void)api::insecureServiceAddress(fuzz::asText(data, size));
  return 0;
}
