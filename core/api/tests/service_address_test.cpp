// Plain http:// carries bearer tokens and sealed keys in the clear: the client sends it only to
// this computer (loopback); any other service address needs https://.
#include <gtest/gtest.h>

#include <ostream>

#include <asio/io_context.hpp>

#include "api/api_client.hpp"
#include "api/api_error.hpp"
#include "api/service_address.hpp"
#include "crypto/sodium_init.hpp"
#include "runtime/core_loop.hpp"

namespace zqr::api {
namespace {

struct Case {
  const char* base;
  bool sent;
};

// Test names carry the address, not the bytes of the struct (which hold a pointer and would give
// every build its own names).
void PrintTo(const Case& c, std::ostream* os) { *os << c.base; }

class ServiceAddressTest : public ::testing::TestWithParam<Case> {
 protected:
  // CTest runs each case in a process of its own: the crypto library must be started here.
  void SetUp() override { crypto::initSodium(); }
};

TEST_P(ServiceAddressTest, PlainHttpOnlyReachesLoopback) {
  asio::io_context io;
  int fetched = 0;
  runtime::FetchFn fetch = [&fetched](runtime::HttpRequest) -> asio::awaitable<runtime::HttpResponse> {
    ++fetched;
    runtime::HttpResponse ok;
    ok.status = 200;
    ok.body = "{}";
    co_return ok;
  };
  auto api = std::make_shared<ApiClient>(GetParam().base, fetch);
  Session s;
  s.accessToken = SecretString("token");
  s.refreshToken = SecretString("refresh");
  api->session = std::move(s);

  if (GetParam().sent) {
    EXPECT_NO_THROW(runtime::blockOn(io, api->req("POST", "/v1/ok", Json::object())));
    EXPECT_NO_THROW(runtime::blockOn(io, api->bin("GET", "/v1/files/x")));
    EXPECT_EQ(fetched, 2);
    return;
  }
  try {
    runtime::blockOn(io, api->req("POST", "/v1/ok", Json::object()));
    ADD_FAILURE() << "sent to " << GetParam().base;
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.code, "insecure_address");
    EXPECT_STREQ(e.what(), kInsecureAddressMessage);
  }
  EXPECT_THROW(runtime::blockOn(io, api->bin("GET", "/v1/files/x")), ApiError);
  EXPECT_EQ(runtime::blockOn(io, api->siteIcon("example.com")), std::nullopt);
  EXPECT_EQ(fetched, 0) << "nothing may leave for " << GetParam().base;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ServiceAddressTest,
    ::testing::Values(Case{"https://vault.example.com/api", true}, Case{"HTTPS://Vault.Example.com/api", true},
                      Case{"http://127.0.0.1:8080/api", true}, Case{"http://127.3.4.5/api", true},
                      Case{"http://localhost:8080/api", true}, Case{"http://LOCALHOST/api", true},
                      Case{"http://[::1]:8080/api", true}, Case{"http://d1.localhost:8080/api", true},
                      Case{"http://A.B.Localhost/api", true}, Case{"http://xlocalhost/api", false},
                      Case{"http://.localhost/api", false},
                      Case{"http://vault.example.com/api", false}, Case{"HTTP://vault.example.com/api", false},
                      Case{"http://10.0.0.7:8080/api", false}, Case{"http://127.0.0.1.example.com/api", false},
                      Case{"http://localhost.example.com/api", false}, Case{"http://localhost@example.com/api", false},
                      Case{"http://127.0.0.1:80@example.com/api", false}, Case{"http://[::2]/api", false},
                      Case{"http://0x7f000001/api", false}, Case{"http://127.1/api", false},
                      Case{"ftp://127.0.0.1/api", false}, Case{"vault.example.com/api", false}, Case{"", false}));

TEST(ServiceAddress, CheckGivesTheReasonForARefusedAddress) {
  EXPECT_EQ(insecureServiceAddress("https://vault.example.com/api"), std::nullopt);
  EXPECT_EQ(insecureServiceAddress("http://127.0.0.1:8080/api"), std::nullopt);
  EXPECT_EQ(insecureServiceAddress("http://vault.example.com/api"), std::string(kInsecureAddressMessage));
}

}  // namespace
}  // namespace zqr::api
