// The operator's view of a running service: the Prometheus page on its own address (read
// here with a strict parser of the text format) and one JSON log line per request, neither
// holding an address, an id, an e-mail address or a token.
#include "test_server.hpp"

#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace zqr::server::testing {
namespace {

// One sample line of the page after parsing. Escapes in label values are already resolved, and the
// series of a histogram stay separate samples under their suffixed names.
struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};

// The text exposition format, strictly: HELP and TYPE comments, one TYPE per family before its
// samples, well-formed names, labels and values, no sample given twice.
std::vector<Sample> parseExposition(const std::string &text) {
  // A metric name may hold a colon and a label name may not, hence two patterns. Both go through
  // regex_match, so the whole name has to fit.
  static const std::regex metricName("[a-zA-Z_:][a-zA-Z0-9_:]*"), labelName("[a-zA-Z_][a-zA-Z0-9_]*");
  std::map<std::string, std::string> types;
  std::set<std::string> seen;
  std::vector<Sample> out;
  std::istringstream lines(text);
  // Finds the name under which a sample's TYPE was declared. With a histogram x, the sample
  // x_count belongs to x; a counter that is itself called x_count keeps its full name. It sees the
  // types read so far, so the order of lines matters.
  auto familyOf = [&](const std::string &name) {
    for (const char *suffix : {"_bucket", "_sum", "_count"}) {
      std::string s(suffix);
      if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
        std::string base = name.substr(0, name.size() - s.size());
        // The count comes before the index because operator[] would add an empty entry for an
        // unknown base, which would then pass as a declared type.
        if (types.count(base) && types[base] == "histogram") return base;
      }
    }
    return name;
  };
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      // Dropping the # leaves the keyword as the first word. A TYPE line without a type leaves
      // rest empty, which is not in the set and is refused; other comments are skipped.
      std::istringstream words(line.substr(1));
      std::string keyword, name, rest;
      words >> keyword >> name;
      if (keyword == "TYPE") {
        words >> rest;
        if (!std::regex_match(name, metricName)) throw std::runtime_error("bad metric name: " + line);
        if (!std::set<std::string>{"counter", "gauge", "histogram", "summary", "untyped"}.count(rest))
          throw std::runtime_error("bad type: " + line);
        if (!types.emplace(name, rest).second) throw std::runtime_error("TYPE twice: " + line);
      }
      continue;
    }
    Sample s;
    // i walks the line once: over the name, then the labels, and ends on the space before the
    // value.
    std::size_t i = 0;
    while (i < line.size() && line[i] != '{' && line[i] != ' ') ++i;
    s.name = line.substr(0, i);
    if (!std::regex_match(s.name, metricName)) throw std::runtime_error("bad sample name: " + line);
    std::string key = s.name;
    if (i < line.size() && line[i] == '{') {
      ++i;
      while (i < line.size() && line[i] != '}') {
        std::size_t eq = line.find('=', i);
        if (eq == std::string::npos) throw std::runtime_error("bad label: " + line);
        std::string label = line.substr(i, eq - i);
        if (!std::regex_match(label, labelName) || eq + 1 >= line.size() || line[eq + 1] != '"')
          throw std::runtime_error("bad label: " + line);
        std::string value;
        std::size_t j = eq + 2;
        // Only an unescaped quote ends the value. Braces and commas inside it are plain text,
        // which route labels such as /api/v1/items/{itemId}/versions depend on.
        for (; j < line.size() && line[j] != '"'; ++j) {
          // The character after a backslash is consumed here, so an escaped quote cannot end the
          // value early. Only the escapes for backslash, quote and newline are accepted.
          if (line[j] == '\\') {
            ++j;
            if (j >= line.size() || (line[j] != '\\' && line[j] != '"' && line[j] != 'n'))
              throw std::runtime_error("bad escape: " + line);
            value += line[j] == 'n' ? '\n' : line[j];
          } else {
            value += line[j];
          }
        }
        if (j >= line.size()) throw std::runtime_error("unclosed label value: " + line);
        if (!s.labels.emplace(label, value).second) throw std::runtime_error("label twice: " + line);
        i = j + 1;
        // The comma is stepped over before the loop looks for the closing brace, so a comma after
        // the last label is accepted.
        if (i < line.size() && line[i] == ',') ++i;
      }
      if (i >= line.size()) throw std::runtime_error("unclosed labels: " + line);
      ++i;
    }
    if (i >= line.size() || line[i] != ' ') throw std::runtime_error("no value: " + line);
    std::string value = line.substr(i + 1);
    std::size_t used = 0;
    // These spellings are accepted but stored as 0, so a check on a sample's value cannot tell
    // them from a real zero.
    if (value == "+Inf" || value == "-Inf" || value == "NaN")
      s.value = 0;
    else {
      // stod stops at the first character it cannot use, so used shows whether the whole rest of
      // the line was a number. For "1 1700" it is 1 of 6, so a trailing timestamp is refused; text
      // that is no number makes stod itself throw.
      s.value = std::stod(value, &used);
      if (used != value.size()) throw std::runtime_error("bad value: " + line);
    }
    if (!types.count(familyOf(s.name))) throw std::runtime_error("sample before its TYPE: " + line);
    // The map keeps labels sorted, so a{x="1",y="2"} and a{y="2",x="1"} both give the key
    // a|x=1|y=2 and count as the same sample.
    for (const auto &[k, v] : s.labels) key += "|" + k + "=" + v;
    if (!seen.insert(key).second) throw std::runtime_error("sample twice: " + line);
    out.push_back(std::move(s));
  }
  return out;
}

TEST(MetricsTest, TheMetricsPageParsesHoldsNoIdentifyingLabelsAndEveryRequestLogsOneJsonLine) {
  // Port 0 lets the system pick a free port, which the test later reads from the log.
  ServerProcess server({"--metrics-listen", "127.0.0.1:0", "--log-format", "json"});
  Person p = signUp(server, "metrics@example.test");
  // The test picks the id itself, so it can search the log for it afterwards.
  const std::string itemId = crypto::newId();
  Json item = {{"id", itemId}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}};
  Reply created = server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", item, p.token());
  ASSERT_EQ(created.status, 200);
  EXPECT_EQ(server.request("GET", "/api/v1/items/" + itemId + "/versions", std::nullopt, p.token()).status, 200);
  EXPECT_EQ(server.request("GET", "/api/v1/nothing/" + crypto::newId()).status, 404);
  EXPECT_EQ(signIn(server, p.email, crypto::randomBytes(32), p.device).reply.status, 401); // a wrong password

  std::smatch m;
  const std::string log = server.log();
  // m points into log, so the text is kept in a named string that outlives it. The ASSERT stops
  // the test before a missing port reaches stoi.
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(metrics on http://127\.0\.0\.1:(\d+)/metrics)"))) << log;
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  auto page = client.Get("/metrics");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Type").find("text/plain; version=0.0.4"), std::string::npos);
  std::vector<Sample> samples;
  ASSERT_NO_THROW(samples = parseExposition(page->body)) << page->body;

  // The first two groups are enough to spot an id. An address needs four dotted numbers, so a
  // version such as 0.2.0 is not mistaken for one.
  const std::regex uuid("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-"), ipv4(R"(\d+\.\d+\.\d+\.\d+)");
  std::set<std::string> routes;
  // Starting at -1 makes a metric that is absent from the page fail the comparison instead of
  // passing for zero.
  double signInFailures = -1, mailSent = -1;
  std::map<std::string, double> buckets, counts; // per route: the +Inf bucket, the count
  for (const auto &s : samples) {
    for (const auto &[k, v] : s.labels) {
      EXPECT_FALSE(std::regex_search(v, uuid)) << s.name << " " << k << "=" << v;
      EXPECT_FALSE(std::regex_search(v, ipv4)) << s.name << " " << k << "=" << v;
      EXPECT_EQ(v.find('@'), std::string::npos) << s.name << " " << k << "=" << v;
      EXPECT_EQ(v.find(p.token()), std::string::npos);
    }
    if (s.name == "zentrovale_http_requests_total") routes.insert(s.labels.at("route"));
    if (s.name == "zentrovale_signin_failures_total") signInFailures = s.value;
    if (s.name == "zentrovale_mail_total" && s.labels.at("outcome") == "sent") mailSent = s.value;
    // Histogram buckets are cumulative, so the +Inf bucket holds every observation and has to
    // equal the _count of the same route.
    if (s.name == "zentrovale_http_request_duration_seconds_bucket" && s.labels.at("le") == "+Inf")
      buckets[s.labels.at("route")] = s.value;
    if (s.name == "zentrovale_http_request_duration_seconds_count") counts[s.labels.at("route")] = s.value;
  }
  EXPECT_TRUE(routes.count("/api/v1/items/{itemId}/versions"));
  EXPECT_TRUE(routes.count("/api/v1/vaults/{vaultId}/items"));
  EXPECT_TRUE(routes.count("(no route)"));
  // The wrong password above is the one failed sign-in; another one added to this test changes
  // this number.
  EXPECT_EQ(signInFailures, 1);
  EXPECT_EQ(mailSent, static_cast<double>(mailCount(server.outbox()))); // the sign-up's code
  EXPECT_EQ(buckets, counts);
  EXPECT_EQ(server.request("GET", "/metrics").status, 404) << "never on the public address";

  // One JSON line per request, with the route pattern and the request id the answer named.
  const std::string requestId = created.headers["X-Request-Id"];
  ASSERT_FALSE(requestId.empty());
  int requestLines = 0;
  bool foundCreate = false;
  // The log is read afresh, because the copy taken for the port lacks the requests made since.
  std::istringstream lines(server.log());
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '{') continue;
    // With exceptions turned off, a broken line comes back as a discarded value, and the next
    // check can print it.
    Json j = Json::parse(line, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << line;
    EXPECT_EQ(line.find(p.token()), std::string::npos);
    EXPECT_EQ(line.find(p.email), std::string::npos);
    EXPECT_EQ(line.find(itemId), std::string::npos) << "a filled-in path: " << line;
    // The searches for token, address and id above cover every JSON line; from here on only lines
    // with a status count as requests.
    if (!j.contains("status")) continue;
    ++requestLines;
    for (const char *field : {"time", "level", "method", "route", "durationMs", "requestId"})
      EXPECT_TRUE(j.contains(field)) << field << " missing: " << line;
    if (j["requestId"] == requestId) {
      foundCreate = true;
      EXPECT_EQ(j["route"], "/api/v1/vaults/{vaultId}/items");
      EXPECT_EQ(j["status"], 200);
    }
  }
  EXPECT_TRUE(foundCreate);
  // The test sends five requests itself, taking the sign-in as one, and signing up needs at least
  // one more. The helpers may send several, hence a lower bound.
  EXPECT_GE(requestLines, 6);
}

// The words searched for are those from which the test above reads the port, so both have to
// change together.
TEST(MetricsTest, WithoutTheOptionNothingListensForMetrics) {
  ServerProcess server;
  EXPECT_EQ(server.log().find("metrics on"), std::string::npos);
  EXPECT_EQ(server.request("GET", "/metrics").status, 404);
}

} // namespace
} // namespace zqr::server::testing
