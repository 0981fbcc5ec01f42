// zentrovale-breach-ranges: builds the breach range directory the service answers
// GET /v1/breach/{prefix} from.
//
//   zentrovale-breach-ranges PASSWORDS.tsv OUTPUT_DIR
//
// Each input line is a password, a tab and how often it was seen ("hunter2\t17");
// the last tab on the line separates the two, so passwords may contain tabs. Equal
// passwords are added up. For every five-digit prefix of a SHA-1 digest (upper-case
// hex) the output gets a file of that name with "SUFFIX:COUNT" lines sorted by suffix.
#include "crypto/hashes.hpp"
#include "crypto/sodium_init.hpp"
#include "files/atomic_write.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PASSWORDS.tsv OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  zqr::crypto::initSodium();
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  // prefix -> suffix -> count
  std::map<std::string, std::map<std::string, std::uint64_t>> ranges;
  std::string line;
  std::size_t lineNo = 0, passwords = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    auto tab = line.rfind('\t');
    std::uint64_t count = 0;
    if (tab == std::string::npos || tab == 0) {
      std::fprintf(stderr, "line %zu: expected PASSWORD<TAB>COUNT\n", lineNo);
      return 1;
    }
    const char *first = line.data() + tab + 1;
    const char *last = line.data() + line.size();
    auto [end, ec] = std::from_chars(first, last, count);
    if (ec != std::errc() || end != last) {
      std::fprintf(stderr, "line %zu: the count is not a whole number\n", lineNo);
      return 1;
    }
    std::string digest = zqr::crypto::sha1Hex(zqr::crypto::textBytes(std::string_view(line.data(), tab)));
    ranges[digest.substr(0, 5)][digest.substr(5)] += count;
    ++passwords;
  }
  std::filesystem::path out(argv[2]);
  std::filesystem::create_directories(out);
  for (const auto &[prefix, suffixes] : ranges) {
    std::string text;
    for (const auto &[suffix, count] : suffixes) text += suffix + ":" + std::to_string(count) + "\n";
    zqr::server::files::writeFileAtomically(out / prefix, text, 0644);
  }
  std::printf("%zu passwords in %zu ranges written to %s\n", passwords, ranges.size(), argv[2]);
  return 0;
}
