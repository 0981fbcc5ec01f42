// Writes items-catalogue.json (the item catalogues for the web UI) at build time.
#include <fstream>
#include <iostream>

#include "items/catalogue_json.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zqr-items-catalogue OUTPUT.json\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << zqr::items::itemsCatalogueJson().dump(2) << "\n";
  out.close();
  if (!out) {
    std::cerr << "zqr-items-catalogue: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
