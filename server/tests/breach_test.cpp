// Breach ranges: the tool builds the dataset; the service answers ranges from it.
#include "runtime/tests/build_paths.hpp"
#include "test_server.hpp"

#include "crypto/hashes.hpp"
#include "crypto/sodium_init.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zqr::server::testing {
namespace {

const std::filesystem::path kData = zqr::build_paths::serverTestData;

std::string readFile(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The count the client would read for a password: the line starting with its suffix.
std::uint64_t countIn(const std::string &range, const std::string &password) {
  std::string digest = crypto::sha1Hex(crypto::textBytes(password));
  std::istringstream lines(range);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(digest.substr(5) + ":", 0) == 0) return std::stoull(line.substr(36));
  return 0;
}

TEST(BreachToolTest, RebuildsTheCommittedTestDatasetExactly) {
  TempDir out;
  std::string cmd = std::string(zqr::build_paths::breachRangesProgram) + " '" + (kData / "breach-passwords.tsv").string() + "' '" +
                    (out.path() / "ranges").string() + "' > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::size_t files = 0;
  for (const auto &e : std::filesystem::directory_iterator(out.path() / "ranges")) {
    ++files;
    EXPECT_EQ(readFile(e.path()), readFile(kData / "breach" / e.path().filename())) << e.path().filename();
  }
  std::size_t committed = std::distance(std::filesystem::directory_iterator(kData / "breach"), {});
  EXPECT_EQ(files, committed);
}

TEST(BreachToolTest, RefusesLinesWithoutACount) {
  TempDir dir;
  std::ofstream(dir.path() / "bad.tsv") << "password without count\n";
  std::string cmd = std::string(zqr::build_paths::breachRangesProgram) + " '" + (dir.path() / "bad.tsv").string() + "' '" +
                    (dir.path() / "out").string() + "' 2> /dev/null";
  EXPECT_NE(std::system(cmd.c_str()), 0);
}

TEST(BreachRangeTest, ServiceAnswersRangesFromTheDataset) {
  crypto::initSodium();
  ServerProcess server({"--breach-data", (kData / "breach").string()});
  Person p = signUp(server, "breach@example.test");
  auto range = [&](const std::string &prefix) {
    Reply r = server.request("GET", "/api/v1/breach/" + prefix, std::nullopt, p.token());
    EXPECT_EQ(r.status, 200) << prefix;
    return r.json()["range"].get<std::string>();
  };
  std::string digest = crypto::sha1Hex(crypto::textBytes("password"));
  EXPECT_EQ(countIn(range(digest.substr(0, 5)), "password"), 3861493u);
  // Equal passwords in the input add up; colons in a password are fine.
  EXPECT_EQ(countIn(range(crypto::sha1Hex(crypto::textBytes("hunter2")).substr(0, 5)), "hunter2"), 20u);
  EXPECT_EQ(countIn(range(crypto::sha1Hex(crypto::textBytes("P@ss:word")).substr(0, 5)), "P@ss:word"), 9u);
  // Lower-case prefixes are the same prefix; unknown prefixes have an empty range.
  EXPECT_EQ(range("5baa6"), range("5BAA6"));
  EXPECT_EQ(range("00000"), "");
  EXPECT_EQ(server.request("GET", "/api/v1/breach/5BAA6", std::nullopt, "").status, 401);
  EXPECT_EQ(server.request("GET", "/api/v1/breach/00000", std::nullopt, p.token()).json()["available"], true);
}

// Without ranges an empty answer would pass for "not seen": the answer says the data is missing.
TEST(BreachRangeTest, ServiceWithoutRangesSaysSo) {
  crypto::initSodium();
  TempDir empty;
  for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"--breach-data", empty.path().string()}}) {
    ServerProcess server(args);
    Person p = signUp(server, "nodata@example.test");
    Reply r = server.request("GET", "/api/v1/breach/5BAA6", std::nullopt, p.token());
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["range"], "");
    EXPECT_EQ(r.json()["available"], false);
  }
}

} // namespace
} // namespace zqr::server::testing
