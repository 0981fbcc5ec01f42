// The service's JSON request bodies, through the readers every route uses: each member of the
// body is read as every kind of field a route may ask for.
#include "fuzz_input.hpp"
#include "http/json_fields.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr;
  namespace http = server::http;
  http::Json body;
  try {
    body = http::parseObject(std::string(fuzz::asText(data, size)));
  } catch (const std::exception&) {
    return 0;
  }
  if (!body.is_object()) __builtin_trap();  // parseObject answers objects only
  for (const auto& member : body.items()) {
    const std::string name = member.key();
    const char* field = name.c_str();
    const http::Json& value = member.value();
    fuzz::refusalIsFine([&] { (void)http::requireString(body, field); });
    fuzz::refusalIsFine([&] { (void)http::optionalString(body, field); });
    fuzz::refusalIsFine([&] { (void)http::requireInt(body, field); });
    fuzz::refusalIsFine([&] { (void)http::optionalInt(body, field); });
    fuzz::refusalIsFine([&] { (void)http::requireBool(body, field); });
    fuzz::refusalIsFine([&] { (void)http::optionalBool(body, field); });
    fuzz::refusalIsFine([&] { (void)http::requireObject(body, field); });
    fuzz::refusalIsFine([&] { (void)http::requireBase64(body, field); });
    fuzz::refusalIsFine([&] { (void)http::requireEnvelope(body, field); });
    fuzz::refusalIsFine([&] { (void)http::requireId(body, field); });
    if (value.is_object()) {
      for (const auto& inner : value.items()) {
        const std::string innerName = inner.key();
        fuzz::refusalIsFine([&] { (void)http::requireEnvelope(value, innerName.c_str()); });
      }
    }
  }
  return 0;
}
