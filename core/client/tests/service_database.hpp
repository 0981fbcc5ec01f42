#pragma once
// The tests' window on the reference service's SQLite database: reading what it stored, and
// writing it the way an attacker who controls the service (or its database) would.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

namespace zqr::client::testing {

namespace detail {
// Runs `sql` with the texts bound to ?1, ?2, … (nullopt binds NULL); answers the first column
// of the first row as text, if there is one.
inline std::optional<std::string> runSql(const std::filesystem::path& database, const std::string& sql,
                                         std::initializer_list<std::optional<std::string>> args) {
  sqlite3* db = nullptr;
  sqlite3_open(database.c_str(), &db);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  std::optional<std::string> out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    int i = 1;
    for (const auto& a : args) {
      if (a) sqlite3_bind_text(st, i, a->c_str(), -1, SQLITE_TRANSIENT);
      else sqlite3_bind_null(st, i);
      ++i;
    }
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}
}  // namespace detail

// One number from the service's database.
inline std::int64_t countIn(const std::filesystem::path& database, const std::string& sql, const std::string& arg) {
  auto v = detail::runSql(database, sql, {arg});
  return v ? std::stoll(*v) : -1;
}

// One text (or nothing) from the service's database.
inline std::optional<std::string> textIn(const std::filesystem::path& database, const std::string& sql,
                                         std::initializer_list<std::optional<std::string>> args = {}) {
  return detail::runSql(database, sql, args);
}

// A write to the service's database behind the service's back.
inline void writeIn(const std::filesystem::path& database, const std::string& sql,
                    std::initializer_list<std::optional<std::string>> args = {}) {
  detail::runSql(database, sql, args);
}

}  // namespace zqr::client::testing
