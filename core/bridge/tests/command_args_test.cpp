// Typed command arguments: what a table reads, what it refuses, and the type it writes.
#include <gtest/gtest.h>

#include "bridge/command_args.hpp"

using namespace zqr::bridge;
using nlohmann::json;

namespace {
// The text, sort and limit defaults are neither empty nor zero, so a member that read leaves alone
// can be told from one it cleared.
struct Args {
  std::string text = "fallback";
  std::optional<std::string> maybe;
  std::string sort = "name";
  std::size_t limit = 8;
  bool flag = false;
  std::vector<std::string> ids;
};
// Row order sets the member order in the written type. The ids row is the one without a question
// mark there, and a call that omits it is refused.
const auto kSpec = ArgsSpec<Args>()
                       .text("text", &Args::text)
                       .text("maybe", &Args::maybe)
                       .choice("sort", &Args::sort, {"name", "updated"})
                       .count("limit", &Args::limit, 100)
                       .flag("flag", &Args::flag)
                       .texts("ids", &Args::ids);

// Gives the message of the refusal, or an empty text when read accepts the arguments, so a wrongly
// accepted case fails the comparison. An exception of another type escapes and fails the test.
std::string refusal(const json& args) {
  try {
    kSpec.read(args);
  } catch (const CommandError& e) {
    EXPECT_EQ(e.error().code, "bad_arguments");
    return e.error().message;
  }
  return "";
}
}  // namespace

TEST(CommandArgs, TheTypeFollowsTheTable) {
  EXPECT_EQ(kSpec.typeScript(),
            "{ text?: string; maybe?: string; sort?: 'name' | 'updated'; limit?: number; flag?: boolean; ids: string[] }");
  EXPECT_EQ(ArgsSpec<Args>().typeScript(), "{}");
}

TEST(CommandArgs, AbsentOrNullMembersKeepTheirDefaults) {
  // The list has to be there even in a test of defaults. A null text or limit counts as absent,
  // not as a wrong kind.
  auto a = kSpec.read({{"ids", json::array()}, {"text", nullptr}, {"limit", nullptr}});
  EXPECT_EQ(a.text, "fallback");
  EXPECT_FALSE(a.maybe);
  EXPECT_EQ(a.sort, "name");
  EXPECT_EQ(a.limit, 8u);
  EXPECT_FALSE(a.flag);
  auto b = kSpec.read({{"ids", {"x", "y"}}, {"text", "t"}, {"maybe", "m"}, {"limit", 5000}, {"flag", true}});
  EXPECT_EQ(b.text, "t");
  EXPECT_EQ(b.maybe, "m");
  EXPECT_EQ(b.limit, 100u);  // brought down to the table's cap
  EXPECT_TRUE(b.flag);
  EXPECT_EQ(b.ids, (std::vector<std::string>{"x", "y"}));
}

TEST(CommandArgs, AWrongKindIsRefusedByName) {
  // A limit of -1 or 1.5 is refused, while the 5000 in the test above is lowered to 100: only a
  // whole number that is too large gets adjusted.
  struct Case {
    json args;
    const char* message;
  } cases[] = {
      {json::object(), "Missing list argument: ids"},
      {{{"ids", "x"}}, "Missing list argument: ids"},
      {{{"ids", {1}}}, "ids must be texts"},
      {{{"ids", json::array()}, {"text", 3}}, "Argument must be text: text"},
      {{{"ids", json::array()}, {"limit", -1}}, "Argument must be a whole number from 0: limit"},
      {{{"ids", json::array()}, {"limit", 1.5}}, "Argument must be a whole number from 0: limit"},
      {{{"ids", json::array()}, {"flag", "yes"}}, "Argument must be true or false: flag"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.args), c.message) << c.args.dump();
}
