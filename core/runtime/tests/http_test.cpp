/*
 * Runs curlFetch against a real HTTP server on loopback and checks the response or failure it
 * reports. SetUp registers the routes before the server starts, and the base URL that start()
 * returns carries the port it was given. Most tests use fetch(), which drives the fixture's
 * io_context until one transfer ends; the concurrency test spawns its transfers on that context
 * directly. urlEncode is checked separately, with no server.
 */
#include "runtime/http.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <brotli/encode.h>
#include <chrono>

#include "runtime/core_loop.hpp"
#include "runtime/tests/scripted_server.hpp"

namespace zqr::runtime {
namespace {

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server.http();
    s.Get("/echo", [](const httplib::Request& rq, httplib::Response& rs) {
      rs.set_content("{\"auth\":\"" + rq.get_header_value("Authorization") + "\"}", "application/json");
    });
    s.Post("/echo", [](const httplib::Request& rq, httplib::Response& rs) {
      rs.status = 201;
      rs.set_content(rq.body, "text/plain");
    });
    s.Delete("/gone", [](const httplib::Request&, httplib::Response& rs) { rs.status = 204; });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& rs) {
      // Longer than the 150 ms limit in the time-out test and well inside its 5000 ms one, so the
      // same route serves both cases.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      rs.set_content("late", "text/plain");
    });
    // Answers in brotli when offered, as the reference service does for large answers.
    s.Get("/coded", [this](const httplib::Request& rq, httplib::Response& rs) {
      offered = rq.get_header_value("Accept-Encoding");
      if (offered.find("br") == std::string::npos) return rs.set_content(codedText, "application/json");
      // The buffer starts at the encoder's upper bound; the call then overwrites `size` with the
      // real length, and the resize below drops the unused tail.
      std::string packed(BrotliEncoderMaxCompressedSize(codedText.size()), '\0');
      std::size_t size = packed.size();
      BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, codedText.size(),
                            reinterpret_cast<const std::uint8_t*>(codedText.data()), &size,
                            reinterpret_cast<std::uint8_t*>(packed.data()));
      packed.resize(size);
      rs.set_header("Content-Encoding", "br");
      rs.set_content(packed, "application/json");
    });
    s.Get("/bytes", [](const httplib::Request&, httplib::Response& rs) {
      // The explicit length keeps the leading zero byte, which would otherwise end the string at
      // once and leave it empty.
      rs.set_content(std::string("\0\x01\xff", 3), "application/octet-stream");
    });
    base = server.start();
  }

  HttpResponse fetch(HttpRequest rq) { return blockOn(io, curlFetch(std::move(rq))); }

  zqr::testing::ScriptedServer server;
  std::string base;
  asio::io_context io;
  std::string offered;  // the last Accept-Encoding seen by /coded
  // 4025 characters, mostly spaces, so the packed form differs greatly from the text and a body
  // left undecoded can't match it.
  const std::string codedText = "{\"items\":[" + std::string(4000, ' ') + "],\"revision\":7}";
};

TEST_F(HttpTest, OffersBrotliAndGzipAndDecodesABrotliAnswer) {
  auto got = fetch({.url = base + "/coded"});
  EXPECT_EQ(got.status, 200);
  EXPECT_NE(offered.find("br"), std::string::npos) << offered;
  EXPECT_NE(offered.find("gzip"), std::string::npos) << offered;
  EXPECT_EQ(got.body, codedText);
}

TEST_F(HttpTest, CarriesMethodHeadersBodyAndStatus) {
  // The route copies the Authorization header into its JSON, so a header lost on the way would
  // show as an empty "auth" value.
  auto got = fetch({.url = base + "/echo", .headers = {{"Authorization", "Bearer t"}}});
  EXPECT_EQ(got.failure, FetchFailure::none);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.contentType, "application/json");
  EXPECT_EQ(got.body, "{\"auth\":\"Bearer t\"}");

  auto posted = fetch({.method = "POST", .url = base + "/echo", .hasBody = true, .body = "payload"});
  // 201 is set by the route, so this tells a status passed through from an assumed 200.
  EXPECT_EQ(posted.status, 201);
  EXPECT_EQ(posted.body, "payload");

  auto deleted = fetch({.method = "DELETE", .url = base + "/gone"});
  EXPECT_EQ(deleted.status, 204);
  EXPECT_TRUE(deleted.body.empty());

  auto bytes = fetch({.url = base + "/bytes"});
  EXPECT_EQ(bytes.body, std::string("\0\x01\xff", 3));
}

TEST_F(HttpTest, HeadersLateBeyondTheLimitTimeOut) {
  auto started = std::chrono::steady_clock::now();
  auto got = fetch({.url = base + "/slow", .timeoutMs = 150});
  EXPECT_EQ(got.failure, FetchFailure::timeout);
  // The bound lies below the route's 600 ms delay: passing it means the fetch ended on its own
  // limit and did not wait for the late answer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(550));

  auto patient = fetch({.url = base + "/slow", .timeoutMs = 5000});
  EXPECT_EQ(patient.failure, FetchFailure::none);
  EXPECT_EQ(patient.body, "late");
}

TEST_F(HttpTest, NoListenerIsANetworkFailure) {
  // Stopping after SetUp leaves `base` pointing at a port that was valid but where this server no
  // longer listens.
  server.stop();
  auto got = fetch({.url = base + "/echo"});
  EXPECT_EQ(got.failure, FetchFailure::network);
  EXPECT_EQ(got.status, 0);
}

TEST_F(HttpTest, ManyConcurrentTransfersAllComplete) {
  int done = 0;
  for (int i = 0; i < 20; ++i) {
    asio::co_spawn(io, curlFetch({.url = base + "/echo"}), [&](std::exception_ptr, HttpResponse r) {
      // The handlers run on `io`, which this thread drives, so a plain int is enough; a transfer
      // that fails isn't counted and the wait below then runs out.
      if (r.status == 200) ++done;
    });
  }
  EXPECT_TRUE(runUntil(io, [&] { return done == 20; }, std::chrono::seconds(10)));
}

TEST(UrlEncode, KeepsUnreservedAndEscapesTheRest) {
  EXPECT_EQ(urlEncode("example.com"), "example.com");
  EXPECT_EQ(urlEncode("a b/c?d"), "a%20b%2Fc%3Fd");
  // Escaping works on bytes: this one character is two bytes in UTF-8, hence two escapes.
  EXPECT_EQ(urlEncode("ü"), "%C3%BC");
}

}  // namespace
}  // namespace zqr::runtime
