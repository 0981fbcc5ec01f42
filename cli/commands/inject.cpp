// zqr inject: fill a template's {{ zqr://… }} references with their values, into a file only its
// owner can read or onto standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "agent/agent_client.hpp"
#include "org_lookup.hpp"
#include "references/secret_reference.hpp"

namespace zqr::cli {
namespace {

// An empty input stands for standard input and an empty output for standard output.
struct InjectArgs : UnlockFlags {
  std::string input;
  std::string output;
};

// A reference in the template: where its braces start and end, and its text.
struct Slot {
  // A half-open range: begin is the first opening brace and end is one past the last closing
  // brace.
  std::size_t begin = 0, end = 0;
  std::string reference;
};

// Every "{{ zqr://… }}"; other double braces are left as they are (templates of other tools).
std::vector<Slot> findSlots(const std::string& text) {
  std::vector<Slot> slots;
  // After a pair that isn't a reference, the search resumes just behind its opening braces, so a
  // real reference that follows an unclosed foreign "{{" is still found.
  for (std::size_t at = text.find("{{"); at != std::string::npos; at = text.find("{{", at + 2)) {
    const auto close = text.find("}}", at + 2);
    // With no closing braces from here on, no later slot could be complete either.
    if (close == std::string::npos) break;
    // In "a {{ x }} b" at is 2 and close is 7, so this takes the 3 characters from position 4, " x
    // ", which are then trimmed to "x".
    std::string inside = text.substr(at + 2, close - at - 2);
    const auto first = inside.find_first_not_of(" \t");
    const auto last = inside.find_last_not_of(" \t");
    if (first == std::string::npos) continue;
    inside = inside.substr(first, last - first + 1);
    if (!isSecretReference(inside)) continue;
    parseReference(inside);
    slots.push_back({at, close + 2, inside});
    // Together with the loop's own step of 2, this continues right after the closing braces.
    at = close;
  }
  return slots;
}

// Written beside the target and renamed over it, so the file is never seen half written and is
// 0600 from its first byte.
void writePrivately(const std::string& path, const std::string& text) {
  // The temporary file must be in the target's folder, because rename can't cross file systems. A
  // bare file name has no parent and uses "."; "conf/app.env" gives "conf/.app.env.zqr-XXXXXX".
  const auto parent = std::filesystem::path(path).parent_path();
  std::string temp = ((parent.empty() ? std::filesystem::path(".") : parent) /
                      ("." + std::filesystem::path(path).filename().string() + ".zqr-XXXXXX"))
                         .string();
  // mkstemp replaces the X's in temp itself, so from here on temp holds the real name for the
  // rename and the clean-up.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw UserError("Cannot write " + path + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // Forces the data to disk before the rename, so a crash is less likely to leave the final name
  // on an incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // close stands first in the condition so that it runs even when writing has already failed.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int why = errno;
    ::unlink(temp.c_str());
    throw UserError("Cannot write " + path + ": " + std::strerror(why));
  }
}

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  auto args = std::make_shared<InjectArgs>();
  auto* inject = app.add_subcommand("inject", "Fill {{ zqr://VAULT/ITEM/FIELD }} references in a template");
  inject->add_option("-i,--in-file", args->input, "The template (default: standard input)");
  inject->add_option("-o,--out-file", args->output, "Write here, readable by you alone (default: standard output)");
  addUnlockFlags(inject, *args);
  inject->callback([args, &global] {
    // Both would read standard input, and the password line would be taken out of the template or
    // the template read as a password.
    if (args->passwordStdin && args->input.empty())
      throw CLI::ValidationError("-i", "name the template with -i when the password comes from standard input");
    std::string text;
    if (args->input.empty()) {
      std::stringstream all;
      all << std::cin.rdbuf();
      text = all.str();
    } else {
      std::ifstream in(args->input, std::ios::binary);
      if (!in) throw UserError("Cannot read " + args->input + ".");
      std::stringstream all;
      all << in.rdbuf();
      text = all.str();
    }
    const auto slots = findSlots(text);
    std::vector<std::string> references;
    for (const auto& s : slots) references.push_back(s.reference);
    // All references are resolved before any output is written. The values are matched to the
    // slots by index, so this list must keep the slots' order, repeats included.
    auto values = agent::resolve(global, args->email, args->passwordStdin, references);
    std::string filled;
    std::size_t from = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      // Copies the plain text between the previous slot and this one, then adds the value. The
      // scan was done on the template alone, so braces inside a value are not expanded.
      filled.append(text, from, slots[i].begin - from);
      filled += values[i];
      from = slots[i].end;
    }
    // Adds what follows the last slot; a template without references is copied whole, as from is
    // still 0.
    filled.append(text, from, std::string::npos);
    if (args->output.empty()) {
      std::cout << filled;
      std::cout.flush();
    } else {
      writePrivately(args->output, filled);
    }
    crypto::wipeMemory(filled.data(), filled.size());
    for (auto& v : values) crypto::wipeMemory(v.data(), v.size());
  });
});

}  // namespace
}  // namespace zqr::cli
