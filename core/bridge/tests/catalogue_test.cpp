/*
 * Checks that the command table is well formed and that the TypeScript and Markdown files on disk
 * equal what the renderers produce from it, so a changed command fails here until both are
 * regenerated.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bridge/catalogue.hpp"
#include "bridge/command_registry.hpp"
#include "runtime/tests/build_paths.hpp"

using namespace zqr::bridge;

namespace {
std::string readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
const char* kRegenerate = "regenerate with: cmake --build <build> --target zqr_core_api_docs";
}  // namespace

TEST(CoreApiCatalogue, RegistrationsAreWellFormed) {
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(registrationProblems().empty()) << registrationProblems().front();
  for (const Command* c : allCommands()) {
    EXPECT_FALSE(c->spec.summary.empty()) << c->spec.name << " needs a summary";
    EXPECT_FALSE(c->spec.result.empty()) << c->spec.name;
  }
  ASSERT_NE(findCommand("version"), nullptr);
}

TEST(CoreApiCatalogue, TheUisTypesMatchTheCommandTable) {
  EXPECT_EQ(readAll(zqr::build_paths::coreApiTypeScript), renderTypeScript()) << kRegenerate;
}

TEST(CoreApiCatalogue, TheDocsListEveryCommand) {
  EXPECT_EQ(extractMarkdown(readAll(zqr::build_paths::coreApiDoc)), renderMarkdown()) << kRegenerate;
}

TEST(CoreApiCatalogue, SplicingKeepsTheHandWrittenParts) {
  std::string doc = "# Title\nintro\n" + std::string(kMarkdownBegin) + "\nold\n" + kMarkdownEnd + "\nafter\n";
  // Only the text between the markers is replaced: "old" becomes "new", while the title, intro and
  // "after" stay.
  auto spliced = spliceMarkdown(doc, "new\n");
  EXPECT_EQ(spliced, "# Title\nintro\n" + std::string(kMarkdownBegin) + "\nnew\n" + kMarkdownEnd + "\nafter\n");
  EXPECT_EQ(extractMarkdown(spliced), "new\n");
}
