/*
 * Tests the CSV reader and writer, first apart and then as a pair. The reader is lenient about
 * line breaks and quotes; the writer quotes cells and puts an apostrophe in front of text that a
 * spreadsheet could run as a formula. Reading back restores the quoting but not the apostrophe.
 */
#include <gtest/gtest.h>

#include "items/csv.hpp"

namespace zqr::items {
namespace {

using Rows = std::vector<CsvRow>;

TEST(ParseCsv, QuotingAndLineBreaks) {
  struct Case {
    const char* name;
    std::string text;
    Rows rows;
  };
  // Quotes switch quoting on and off anywhere in a cell, so ab"c,d"e reads as the one cell abc,de.
  // A row is dropped when its cells hold nothing but spaces, even if they were quoted or separated
  // by commas; ",,x" stays because one cell has text.
  const Case cases[] = {
      {"plain", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"comma, doubled quote and line break inside quotes", "x,\"1, \"\"two\"\"\nthree\"\n",
       {{"x", "1, \"two\"\nthree"}}},
      {"CRLF ends rows like LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"lone CR ends a row", "a\rb", {{"a"}, {"b"}}},
      {"CR LF inside quotes is kept", "\"a\r\nb\",c", {{"a\r\nb", "c"}}},
      {"a quote in the middle of a cell starts quoting", "ab\"c,d\"e,f", {{"abc,de", "f"}}},
      {"empty cells are kept", "a,,c\n,,x", {{"a", "", "c"}, {"", "", "x"}}},
      {"trailing comma gives an empty last cell", "a,\nb", {{"a", ""}, {"b"}}},
      {"blank rows are dropped", "a\n\n , \n\"\"\nb\n", {{"a"}, {"b"}}},
      {"unterminated quote runs to the end", "a,\"b\nc", {{"a", "b\nc"}}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCsv(c.text), c.rows) << c.name;
}

TEST(ParseCsv, LastLineWithoutBreakMatchesOneWithBreak) {
  EXPECT_EQ(parseCsv("h1,h2\r\nv1,v2"), parseCsv("h1,h2\nv1,v2\n"));
}

TEST(CsvCell, FormulaGuardAndQuoting) {
  // The guard is added before quoting, so the apostrophe ends up inside the quotes. It does not
  // itself cause quoting, and negative numbers get it too.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"=SUM(A1)", "'=SUM(A1)"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@cmd", "'@cmd"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},         // guarded, then quoted for the CR
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"=a,b", "\"'=a,b\""},
      {"x=1", "x=1"},               // only a leading sign is a formula
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(csvCell(in), out) << in;
}

TEST(CsvText, JoinsWithCommasAndCrlfWithoutTrailingBreak) {
  // The comma at the end keeps the empty last cell of the second row.
  EXPECT_EQ(csvText({{"a", "b,c"}, {"=1", ""}}), "a,\"b,c\"\r\n'=1,");
  EXPECT_EQ(csvText({}), "");
}

TEST(CsvText, ReadsBackThroughParseCsv) {
  const Rows rows = {{"title", "notes"}, {"q\"uote", "multi\nline, with comma"}, {"x", "\r\nstarts with CR"}};
  const Rows back = parseCsv(csvText(rows));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1], rows[1]);
  EXPECT_EQ(back[2][1], "'\r\nstarts with CR");  // the guard apostrophe stays
}

}  // namespace
}  // namespace zqr::items
