// zqr completion: the bash script, sourced in a real bash, completes commands and options at each
// level; the zsh script is at least valid zsh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "items_cli_support.hpp"

namespace {

using zqr::cli::testing::runZqr;
using zqr::cli::testing::shellQuote;

std::filesystem::path saveScript(const std::string& shell) {
  auto script = runZqr({"completion", shell});
  EXPECT_EQ(script.status, 0) << script.err;
  auto path = std::filesystem::path(::testing::TempDir()) / ("zqr-completion-" + std::to_string(::getpid()) + "." + shell);
  std::ofstream(path) << script.out;
  return path;
}

// The words bash offers for the command line `words`, the last one being completed.
std::string complete(const std::filesystem::path& script, const std::string& words) {
  const std::string program = "source " + shellQuote(script.string()) + "; COMP_WORDS=(" + words +
                              "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zqr; echo \"${COMPREPLY[*]}\"";
  FILE* pipe = ::popen(("bash -c " + shellQuote(program)).c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  if (pipe) ::pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(CliCompletion, BashCompletesEachLevel) {
  const auto script = saveScript("bash");
  struct Case {
    const char* words;
    const char* expected;
  } cases[] = {
      {"zqr unl", "unlock"},
      {"zqr vault l", "list"},
      {"zqr --api http://x vault l", "list"},  // options before the command are passed over
      {"zqr read --for", "--format"},
      {"zqr run --no", "--no-masking"},
      {"zqr item get --js", "--json"},
      {"zqr nosuch", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(complete(script, c.words), c.expected) << c.words;
  std::filesystem::remove(script);
}

TEST(CliCompletion, ZshScriptParses) {
  if (std::system("command -v zsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "zsh is not installed";
  const auto script = saveScript("zsh");
  EXPECT_EQ(std::system(("zsh -n " + shellQuote(script.string())).c_str()), 0);
  std::filesystem::remove(script);
}

}  // namespace
