/*
 * Reads comma-separated text into rows of cells and writes rows back as text. Reading is a
 * byte-by-byte state machine that hands finished cells to the current row; writing passes each
 * cell through csvCell before joining. The apostrophe csvCell adds is not removed by parseCsv, so
 * a caller that wants the original text must strip it.
 */
#include "items/csv.hpp"

#include "items/text_util.hpp"

namespace zqr::items {
namespace {

bool isBlankRow(const CsvRow& row) {
  for (const auto& cell : row)
    if (!text::trim(cell).empty()) return false;
  return true;
}

}  // namespace

std::vector<CsvRow> parseCsv(std::string_view s) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string cell;
  bool quoted = false;
  auto endRow = [&] {
    // The cell is cleared after the move because a moved-from string has no specified content. An
    // empty line yields one empty cell and is dropped as blank.
    row.push_back(std::move(cell));
    cell.clear();
    if (!isBlankRow(row)) rows.push_back(std::move(row));
    row.clear();
  };
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '"') {
        // The second quote of a pair is skipped here, or it would be taken as the closing one.
        if (i + 1 < n && s[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cell += c;
      }
      continue;
    }
    switch (c) {
      case '"': quoted = true; break;
      case ',':
        row.push_back(std::move(cell));
        cell.clear();
        break;
      case '\r':
        if (i + 1 < n && s[i + 1] == '\n') ++i;
        endRow();
        break;
      case '\n': endRow(); break;
      default: cell += c;
    }
  }
  // Covers a last row without a line ending. Text ending in "a," still gives two cells, the second
  // empty.
  if (!cell.empty() || !row.empty()) endRow();
  return rows;
}

std::string csvCell(std::string_view value) {
  std::string cell;
  if (!value.empty()) {
    const char first = value.front();
    if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r') cell += '\'';
  }
  cell.append(value);
  // Checked after the apostrophe is added, so it lands inside the quotes: =a,b is written as
  // "'=a,b".
  if (cell.find_first_of("\",\n\r") == std::string::npos) return cell;
  std::string quoted;
  quoted.reserve(cell.size() + 8);
  quoted += '"';
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string csvText(const std::vector<CsvRow>& rows) {
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r) out += "\r\n";
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (c) out += ',';
      out += csvCell(rows[r][c]);
    }
  }
  return out;
}

}  // namespace zqr::items
