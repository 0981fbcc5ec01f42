#pragma once
// The apps the import assistant knows how to move data from: name, section, accepted files and
// the numbered export steps shown on the source's page.
#include <string>
#include <vector>

namespace zqr::client {

struct ImportSource {
  std::string id;
  std::string name;
  std::string group;  // "browser", "manager" or "other"
  std::string kind;   // "csv", "1pux", "bitwarden" or "any": which files the chooser offers
  std::string file;   // the format named on the source's page
  std::vector<std::string> steps;
};

struct ImportSourceGroup {
  std::string id;
  std::string label;
  std::string color;  // the tile square's colour
};

const std::vector<ImportSource>& importSources();  // in display order
const std::vector<ImportSourceGroup>& importSourceGroups();

}  // namespace zqr::client
