#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "items/expiry.hpp"

namespace zqr::items {
namespace {

// Expiry is counted in local time; pin a zone with a daylight-saving change.
class ExpiryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (savedTz_)
      setenv("TZ", savedTz_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // Milliseconds of a local wall-clock time.
  static int64_t local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm)) * 1000;
  }

 private:
  std::optional<std::string> savedTz_;
};

TEST_F(ExpiryTest, ParsesTheWrittenForms) {
  struct Case {
    const char* text;
    std::optional<std::pair<int, int>> yearMonth;
  };
  const Case cases[] = {
      {"12/25", {{2025, 12}}},
      {"03/2027", {{2027, 3}}},
      {"2027-3", {{2027, 3}}},
      {"2027-03-15", {{2027, 3}}},
      {"Exp 3 / 2026", {{2026, 3}}},
      {"valid 11 /2030 or so", {{2030, 11}}},
      {"123/45", {{2045, 23}}},  // the leftmost match: month 23, not a validated month
      {"March 2026", std::nullopt},
      {"2027-03-15 ", std::nullopt},  // ISO form must be the whole text; no slash form either
      {"", std::nullopt},
      {"12/5", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parseExpiry(c.text);
    ASSERT_EQ(got.has_value(), c.yearMonth.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->year, c.yearMonth->first) << c.text;
      EXPECT_EQ(got->month, c.yearMonth->second) << c.text;
    }
  }
}

TEST_F(ExpiryTest, ValidThroughTheLastDayOfTheMonthInLocalTime) {
  struct Case {
    const char* text;
    int64_t now;
    int64_t days;
  };
  const Case cases[] = {
      {"12/25", local(2025, 12, 31, 23, 59, 59), 0},
      {"12/25", local(2025, 12, 31, 0, 0, 1), 0},
      {"12/25", local(2025, 12, 31, 0, 0, 0), 1},  // a whole day still ahead
      {"12/25", local(2025, 12, 30, 23, 59, 59), 1},
      {"12/25", local(2026, 1, 1, 0, 0, 0), 0},  // exactly at the end instant
      {"12/25", local(2026, 1, 1, 0, 0, 1), -1},
      {"12/25", local(2026, 1, 2, 12, 0, 0), -2},
      // March in Berlin has 31 days minus the hour lost to summer time.
      {"03/2026", local(2026, 3, 1, 0, 0, 0), 30},
      {"2026-03", local(2026, 3, 31, 12, 0, 0), 0},
      {"13/2025", local(2026, 1, 31, 12, 0, 0), 0},  // month 13 rolls into the next year
  };
  for (const auto& c : cases) EXPECT_EQ(daysUntilExpiry(c.text, c.now), c.days) << c.text << " at " << c.now;
  EXPECT_EQ(daysUntilExpiry("soon", local(2026, 1, 1)), std::nullopt);
}

TEST_F(ExpiryTest, TheEndIsLocalMidnightNotUtc) {
  // 23:30 local on the last day is still the 31st here but already the next day in some zones.
  EXPECT_EQ(daysUntilExpiry("01/2026", local(2026, 1, 31, 23, 30, 0)), 0);
  EXPECT_EQ(daysUntilExpiry("01/2026", local(2026, 2, 1, 0, 30, 0)), -1);
}

}  // namespace
}  // namespace zqr::items
