// Writes the UI's command types and the command section of docs/core-api.md from the registered
// command table, the item types the share page shows without a core, and the UI's copy of the
// organisation rules table:
//   zqr-core-api-catalogue --ts FILE --markdown FILE --item-types FILE --rules-ts FILE
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bridge/catalogue.hpp"
#include "bridge/command_registry.hpp"
#include "items/catalogue_json.hpp"
#include "protocol/rules.hpp"

namespace {
// Labels and flags of every item type and custom-field kind (no generator or glyph data).
std::string itemTypesJson() {
  auto catalogue = zqr::items::itemsCatalogueJson();
  nlohmann::json out = {{"types", catalogue["types"]}, {"customFieldKinds", catalogue["customFieldKinds"]}};
  return out.dump(1) + "\n";
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
bool writeAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  for (auto& problem : zqr::bridge::registrationProblems()) {
    std::cerr << problem << "\n";
    return 1;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i], path = argv[i + 1];
    bool ok = false;
    if (flag == "--ts") {
      ok = writeAll(path, zqr::bridge::renderTypeScript());
    } else if (flag == "--markdown") {
      ok = writeAll(path, zqr::bridge::spliceMarkdown(readAll(path), zqr::bridge::renderMarkdown()));
    } else if (flag == "--item-types") {
      ok = writeAll(path, itemTypesJson());
    } else if (flag == "--rules-ts") {
      ok = writeAll(path, zqr::protocol::renderRulesTypeScript());
    } else {
      std::cerr << "usage: zqr-core-api-catalogue [--ts FILE] [--markdown FILE] [--item-types FILE] [--rules-ts FILE]\n";
      return 2;
    }
    if (!ok) {
      std::cerr << "could not write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
