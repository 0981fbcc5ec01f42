/*
 * Loads test input files as strings and builds login items stamped with one fixed time, so results
 * don't depend on the clock.
 */
#pragma once
// Helpers the data-tool tests share: fixture files and items built in a few lines.
#include <fstream>
#include <sstream>
#include <string>

#include "items/item.hpp"
#include "runtime/tests/build_paths.hpp"

namespace zqr::items::testing {

// Binary mode keeps line endings as stored. A file that can't be opened yields an empty string,
// not an error.
inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(zqr::build_paths::dataToolsFixtures) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline constexpr int64_t kNow = 1'767'225'600'000;  // 2026-01-01T00:00:00Z

// Empty arguments leave their field as blankItem made it.
inline Item login(std::string id, std::string title, std::string password, std::string url = {},
                  std::string username = {}) {
  Item item = blankItem("login", "acct", id, kNow);
  item["title"] = title;
  if (!password.empty()) item["fields"]["password"] = password;
  if (!url.empty()) item["fields"]["url"] = url;
  if (!username.empty()) item["fields"]["username"] = username;
  return item;
}

}  // namespace zqr::items::testing
