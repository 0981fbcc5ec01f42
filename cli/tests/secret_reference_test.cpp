// Secret references: how they are read, which field they find, and masking secrets in output
// that arrives in pieces.
#include <gtest/gtest.h>

#include "references/secret_masker.hpp"
#include "references/secret_reference.hpp"

namespace {

using zqr::cli::SecretMasker;
using zqr::cli::UserError;
using Json = nlohmann::json;

// Splitting comes before decoding: "db%2Fprod" holds no slash when the text is cut, so it stays
// one part and only then becomes "db/prod". Three parts leave the section empty; with four, the
// third is the section.
TEST(SecretReference, PartsAreSplitAndPercentDecoded) {
  struct Case {
    const char* text;
    const char* vault;
    const char* item;
    const char* section;
    const char* field;
  } cases[] = {
      {"zqr://Private/Mail/password", "Private", "Mail", "", "password"},
      {"zqr://Ops/db%2Fprod/Deploy/API key", "Ops", "db/prod", "Deploy", "API key"},
      {"zqr://a%25b/x/y", "a%b", "x", "", "y"},
      {"zqr://V/%E2%82%AC/f", "V", "\xE2\x82\xAC", "", "f"},
  };
  for (const auto& c : cases) {
    auto ref = zqr::cli::parseReference(c.text);
    EXPECT_EQ(ref.vault, c.vault) << c.text;
    EXPECT_EQ(ref.item, c.item) << c.text;
    EXPECT_EQ(ref.section, c.section) << c.text;
    EXPECT_EQ(ref.field, c.field) << c.text;
  }
}

// Covers a foreign scheme, two and five parts where three or four are allowed, empty parts at the
// start, middle and end, and escapes that are cut short or not hexadecimal.
TEST(SecretReference, MalformedReferencesAreRefused) {
  for (const char* text : {"op://a/b/c", "zqr://a/b", "zqr://a/b/c/d/e", "zqr://a//c", "zqr://a/b/", "zqr://a/b/c%2",
                           "zqr://a/b/c%zz", "zqr:///b/c"})
    EXPECT_THROW(zqr::cli::parseReference(text), UserError) << text;
}

// Holds vaults and items in memory, in the maps resolveReference takes, so lookups run without a
// service or a child process. The data is built around clashes: names, titles and labels that
// match more than once.
class ResolveReference : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two vaults share the name Ops, so that name is ambiguous while the ids v2 and v3 still pick
    // one each.
    addVault("v1", "Private");
    addVault("v2", "Ops");
    addVault("v3", "Ops");
    addVault("v4", "Work");
    // The custom labels carry two rules: "Deploy: token" is reached as section Deploy and field
    // token, and "Twice" and "twice" clash because labels ignore case.
    addItem("i1", "v1", Json{{"type", "login"},
                             {"title", "Mail"},
                             {"fields", {{"username", "ann"}, {"password", "pw-mail"}}},
                             {"notes", "the notes"},
                             {"custom",
                              {{{"label", "API key"}, {"type", "concealed"}, {"value", "k-1"}},
                               {{"label", "Deploy: token"}, {"type", "concealed"}, {"value", "t-deploy"}},
                               {{"label", "Twice"}, {"value", "a"}},
                               {{"label", "twice"}, {"value", "b"}}}}});
    addItem("i2", "v4", Json{{"type", "login"}, {"title", "Twin"}, {"fields", {{"password", "one"}}}});
    addItem("i3", "v4", Json{{"type", "login"}, {"title", "Twin"}, {"fields", {{"password", "two"}}}});
    // Any lookup of this item must fail as if it did not exist, although its title and password
    // are intact.
    addItem("i4", "v4", Json{{"type", "login"}, {"title", "Gone"}, {"fields", {{"password", "old"}}}, {"trashed", 5}});
    addItem("i5", "v4", Json{{"type", "login"}, {"title", "a/b"}, {"fields", {{"password", "slashed"}}}});
  }
  void addVault(const std::string& id, const std::string& name) {
    zqr::client::Vault v;
    v.id = id;
    v.name = name;
    vaults[id] = std::move(v);
  }
  void addItem(const std::string& id, const std::string& vault, Json item) {
    zqr::client::ItemEntry e;
    // The id goes into the item's JSON as well as serving as the map key, so the two agree.
    item["id"] = id;
    e.item = std::move(item);
    e.vaultId = vault;
    items[id] = std::move(e);
  }
  std::string resolve(const std::string& text) {
    return zqr::cli::resolveReference(zqr::cli::parseReference(text), vaults, items);
  }
  // Turns the outcome into text the tables can search. "(resolved)" contains none of the expected
  // messages, so a lookup that wrongly succeeds fails the test. Exceptions other than UserError
  // pass through.
  std::string failure(const std::string& text) {
    try {
      resolve(text);
    } catch (const UserError& e) {
      return e.what();
    }
    return "(resolved)";
  }

  std::map<std::string, zqr::client::Vault> vaults;
  std::unordered_map<std::string, zqr::client::ItemEntry> items;
};

TEST_F(ResolveReference, FindsFieldsByKeyLabelSectionOrId) {
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {"zqr://Private/Mail/password", "pw-mail"},
      {"zqr://Private/Mail/Password", "pw-mail"},  // the field's label
      {"zqr://Private/Mail/username", "ann"},
      {"zqr://v1/i1/password", "pw-mail"},          // ids
      {"zqr://Private/Mail/API key", "k-1"},        // a custom field
      {"zqr://Private/Mail/api KEY", "k-1"},        // labels ignore case
      {"zqr://Private/Mail/Deploy/token", "t-deploy"},
      {"zqr://Private/Mail/notes", "the notes"},
      {"zqr://Work/a%2Fb/password", "slashed"},
      {"zqr://Work/i2/password", "one"},  // an id settles two titles
      {"zqr://v2/Mail/password", "(none)"},
  };
  for (const auto& c : cases) {
    // "(none)" marks a row that must fail. The id v2 settles which Ops vault is meant, so the
    // complaint is about the missing item and not about two vaults.
    if (std::string(c.value) == "(none)") {
      EXPECT_NE(failure(c.text).find("no such item"), std::string::npos) << c.text;
      continue;
    }
    EXPECT_EQ(resolve(c.text), c.value) << c.text;
  }
}

TEST_F(ResolveReference, AmbiguousOrMissingPartsAreNamed) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"zqr://Nowhere/Mail/password", "no such vault"},
      {"zqr://Ops/Mail/password", "two vaults match"},
      {"zqr://Work/Twin/password", "two items match"},
      {"zqr://Work/Gone/password", "no such item"},  // in the trash
      {"zqr://Private/Mail/pin", "no such field"},
      {"zqr://Private/Mail/token", "no such field"},           // only under its section
      {"zqr://Private/Mail/Other/token", "no such field"},
      {"zqr://Private/Mail/twice", "two fields match"},
  };
  // The second call to failure only builds the message, which is evaluated when the check fails.
  for (const auto& c : cases) EXPECT_NE(failure(c.text).find(c.error), std::string::npos) << c.text << ": " << failure(c.text);
}

// Feeds `output` to a masker in pieces of `step` bytes and answers what it lets through.
std::string masked(const std::vector<std::string>& secrets, const std::string& output, std::size_t step) {
  SecretMasker masker(secrets);
  std::string shown;
  // The last piece may be shorter, as substr stops at the end of the text. A step of 0 would never
  // advance.
  for (std::size_t at = 0; at < output.size(); at += step) shown += masker.feed(output.substr(at, step));
  // finish releases text still held back as a possible start of a secret; without it "ends in tai"
  // would lose its last three letters.
  return shown + masker.finish();
}

// The "aab" row needs a match to restart inside a failed one: in "aaab" the first a goes out and
// the secret begins at the second. An empty secret must match nothing, or it would match at every
// position.
TEST(SecretMasker, MasksSecretsHoweverTheOutputIsCut) {
  const std::string mask(SecretMasker::kMask);
  struct Case {
    std::vector<std::string> secrets;
    std::string output;
    std::string expected;
  } cases[] = {
      {{"hunter2"}, "pw=hunter2\n", "pw=" + mask + "\n"},
      {{"hunter2"}, "hunter2hunter2", mask + mask},
      {{"hunter2"}, "hunter hunter22", "hunter " + mask + "2"},
      {{"abc", "abcdef"}, "xabcdefy abcx", "x" + mask + "y " + mask + "x"},  // the longer one wins
      {{"aab"}, "aaab", "a" + mask},
      {{""}, "nothing to hide", "nothing to hide"},
      {{"tail"}, "ends in tai", "ends in tai"},  // a secret's start at the end goes out at the end
  };
  for (const auto& c : cases)
    for (std::size_t step : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(1000)})
      EXPECT_EQ(masked(c.secrets, c.output, step), c.expected) << c.output << " in pieces of " << step;
}

// The calls build on each other. "s3c" is held until x rules the secret out, then leaves as
// "s3cx"; "s3" is held next, and "cret!" completes it, so the mask goes out followed by "!".
TEST(SecretMasker, HoldsBackOnlyWhatCouldStillBecomeASecret) {
  SecretMasker masker({"s3cret"});
  EXPECT_EQ(masker.feed("line one\ns3c"), "line one\n");
  EXPECT_EQ(masker.feed("x"), "s3cx");
  EXPECT_EQ(masker.feed("s3"), "");
  EXPECT_EQ(masker.feed("cret!"), std::string(SecretMasker::kMask) + "!");
}

}  // namespace
