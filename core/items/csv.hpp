#pragma once
// Comma-separated text: the reader every CSV import goes through, and the writer of
// exports and report downloads.
#include <string>
#include <string_view>
#include <vector>

namespace zqr::items {

using CsvRow = std::vector<std::string>;

// One pass with a quoted/unquoted state. A double quote anywhere in an unquoted cell
// starts quoting; "" inside quotes is one quote; CR, LF and CRLF end a row outside
// quotes. Rows whose cells are all blank after trimming are dropped.
std::vector<CsvRow> parseCsv(std::string_view text);

// One cell as written to a file. Text starting with = + - @ tab or CR gets an
// apostrophe in front, so a spreadsheet never runs it as a formula; a cell with a
// quote, comma, CR or LF is then quoted, inner quotes doubled.
std::string csvCell(std::string_view value);

// Cells through csvCell, joined by commas; rows joined by CRLF, none after the last.
std::string csvText(const std::vector<CsvRow>& rows);

}  // namespace zqr::items
