// Answer encodings: what the caller accepts and the answer's size pick the coding; a
// large item sync is streamed in chunks and decodes to the same records in every coding.
#include "test_server.hpp"

#include "crypto/ids.hpp"
#include "db/database.hpp"
#include "http/answer_encoding.hpp"
#include "store/items.hpp"

#include <gtest/gtest.h>

namespace zqr::server::testing {
namespace {

TEST(AnswerEncodingTest, AcceptEncodingIsReadWithItsWeights) {
  struct Case {
    const char *header;
    bool gzip;
    bool brotli;
  };
  // A weight of 0 refuses a coding: "br;q=0, gzip;q=0.5" leaves gzip alone. Names and the q are
  // read without regard to case. The star covers both codings, but a coding named on its own
  // overrules it, so "*;q=0, br" still accepts brotli.
  for (const Case &c : std::vector<Case>{{"", false, false},
                                         {"gzip", true, false},
                                         {"gzip, deflate, br", true, true},
                                         {"br;q=0, gzip;q=0.5", true, false},
                                         {"GZIP;Q=0", false, false},
                                         {"*", true, true},
                                         {"*;q=0, br", false, true},
                                         {"identity", false, false}}) {
    auto accepted = http::parseAcceptEncoding(c.header);
    EXPECT_EQ(accepted.gzip, c.gzip) << c.header;
    EXPECT_EQ(accepted.brotli, c.brotli) << c.header;
  }
}

TEST(AnswerEncodingTest, SmallAnswersGoAsTheyAreLargeOnesCompressed) {
  http::AcceptedEncodings both{true, true}, gzipOnly{true, false};
  EXPECT_EQ(http::chooseEncoding(both, 100), http::Encoding::Identity);
  // Brotli is preferred when the caller takes both, and gzip is used when it is the one accepted.
  EXPECT_EQ(http::chooseEncoding(both, 64 * 1024), http::Encoding::Brotli);
  EXPECT_EQ(http::chooseEncoding(gzipOnly, 64 * 1024), http::Encoding::Gzip);
  EXPECT_EQ(http::chooseEncoding({}, 64 * 1024), http::Encoding::Identity);
  EXPECT_EQ(http::chooseEncoding(both, http::kMaxBrotliSize + 1), http::Encoding::Identity);
  EXPECT_EQ(http::chooseEncoding(gzipOnly, http::kMaxBrotliSize + 1), http::Encoding::Gzip);
}

// Holds a vault of 600 items and a request helper that sets Accept-Encoding itself and returns the
// raw httplib result, because the tests look at the answer's headers.
class ItemSyncEncodingTest : public ::testing::Test {
protected:
  void SetUp() override {
    p = signUp(server, "sync@example.test");
    // Written straight into the database: enough records for several streamed pages.
    auto conn = openDatabase(server);
    auto &db = *conn;
    // One transaction covers all 600 writes, and the server's own connection sees them once it is
    // committed.
    db::Transaction tx(db);
    for (int i = 0; i < 600; ++i) {
      store::ItemWrite w;
      w.id = crypto::newId();
      w.encOverview = envelope(100);
      w.encDetails = envelope(300);
      // The indexes 0, 7, up to 595 are trashed, 86 items in all. The sync is still expected to
      // list 600, so trashed records must be included.
      w.trashed = i % 7 == 0;
      store::writeItem(db, p.vaultId, w, p.accountId, std::nullopt);
    }
    tx.commit();
  }
  httplib::Result sync(const std::string &acceptEncoding, std::int64_t since = 0) {
    httplib::Client client("127.0.0.1", server.port());
    return client.Get(("/api/v1/vaults/" + p.vaultId + "/items?since=" + std::to_string(since)).c_str(),
                      {{"Authorization", "Bearer " + p.token()}, {"Accept-Encoding", acceptEncoding}});
  }
  ServerProcess server;
  Person p;
};

TEST_F(ItemSyncEncodingTest, EveryCodingStreamsTheSameRecords) {
  auto plain = sync("identity");
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->status, 200);
  EXPECT_EQ(plain->get_header_value("Transfer-Encoding"), "chunked");
  // The uncompressed answer is the reference that the compressed ones are compared with.
  Json expected = Json::parse(plain->body);
  ASSERT_EQ(expected["items"].size(), 600u);
  EXPECT_EQ(expected["revision"], 600);
  // Each write took the vault's next revision, so record i must carry i + 1. A page that was
  // skipped, repeated or out of order would break the run.
  for (std::size_t i = 0; i < expected["items"].size(); ++i)
    ASSERT_EQ(expected["items"][i]["revision"], static_cast<std::int64_t>(i + 1)) << "oldest first, none skipped";
  // The streamed records are those the rest of the service answers for an item.
  std::string firstId = expected["items"][0]["id"];
  EXPECT_EQ(expected["items"][0],
            Json::parse(server.request("GET", "/api/v1/vaults/" + p.vaultId + "/items?since=0", std::nullopt,
                                       p.token())
                            .body)["items"][0]);

  for (const char *coding : {"gzip", "br"}) {
    auto res = sync(coding);
    ASSERT_TRUE(res) << coding;
    EXPECT_EQ(res->get_header_value("Content-Encoding"), coding);
    EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
    // httplib undoes the coding before the body is read, so the text parses as JSON directly.
    // Comparing whole documents would show a record lost or cut at a chunk border.
    EXPECT_EQ(Json::parse(res->body), expected) << coding;
  }
}

TEST_F(ItemSyncEncodingTest, AShortSyncIsOneSmallAnswer) {
  // Since 599 leaves just the record with revision 600.
  auto res = sync("gzip, br", 599);
  ASSERT_TRUE(res);
  Json body = Json::parse(res->body);
  ASSERT_EQ(body["items"].size(), 1u);
  EXPECT_EQ(body["items"][0]["revision"], 600);
  // A length can be stated when the whole answer is known before sending; the streamed answers
  // above are chunked.
  EXPECT_NE(res->get_header_value("Content-Length"), "") << "not streamed";

  httplib::Client client("127.0.0.1", server.port());
  auto vaults = client.Get("/api/v1/vaults", {{"Authorization", "Bearer " + p.token()}, {"Accept-Encoding", "br"}});
  ASSERT_TRUE(vaults);
  // This checks the premise first: the body really is below the limit, so the absent coding is due
  // to its size and not to the header sent.
  EXPECT_LT(vaults->body.size(), http::kMinCompressedSize);
  EXPECT_FALSE(vaults->has_header("Content-Encoding")) << "under a kilobyte: sent as it is";
}

} // namespace
} // namespace zqr::server::testing
