/*
 * Tests the CSV export on its own and together with the importer. Items of several types are
 * written under one fixed set of nine columns, so fields without a column are lost on the way out.
 * The round trip shows what survives: type, title, notes, tags, the favourite mark and the fields
 * that have a column. It also shows that the formula guard is taken off again for our own files.
 */
#include <gtest/gtest.h>

#include "items/csv.hpp"
#include "items/export_csv.hpp"
#include "items/flat_import.hpp"
#include "test_support.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;
using testing::kNow;

// Written out here instead of taken from the exporter, so renaming or reordering a column fails
// these tests.
constexpr const char* kHeader = "title,type,url,username,password,otp,notes,tags,favorite";

// The id is derived from the title, so items in one test need different titles to have different
// ids.
Item typed(const char* type, const char* title, json fields) {
  Item item = blankItem(type, "acct", std::string("id-") + title, kNow);
  item["title"] = title;
  item["fields"] = std::move(fields);
  return item;
}

TEST(ExportCsv, EmptyVaultIsTheHeaderOnly) { EXPECT_EQ(exportCsv(std::vector<Item>{}), kHeader); }

TEST(ExportCsv, ColumnsAndEscaping) {
  Item login = typed("login", "=cmd()", {{"url", "https://a.example"}, {"username", "ana"}, {"password", "p\"w"},
                                          {"otp", "JBSWY3DPEHPK3PXP"}});
  login["notes"] = "line one\nline two, with comma";
  login["tags"] = {"work", "mail"};
  login["fav"] = true;
  Item card = typed("card", "Visa", {{"number", "4111"}, {"cvv", "123"}, {"expiry", "03/2027"}});
  card["notes"] = "card notes";
  card["tags"] = {"money"};
  const Item router = typed("router", "Router", {{"basePw", "base-pw"}, {"wifiPw", "wifi-pw"}});
  const Item api = typed("api", "API", {{"credential", "cred"}, {"username", "svc"}});

  const std::string csv = exportCsv(std::vector<Item>{login, card, router, api});
  // The password column takes the field each type generates: basePw for the router and credential
  // for the API item. The router's wifiPw and the card's number, cvv and expiry have no column and
  // are left out. Tags are joined with semicolons, a favourite is "yes" or empty, and no line
  // break follows the last row.
  EXPECT_EQ(csv, std::string(kHeader) +
                     "\r\n'=cmd(),login,https://a.example,ana,\"p\"\"w\",JBSWY3DPEHPK3PXP,"
                     "\"line one\nline two, with comma\",work;mail,yes"
                     "\r\nVisa,card,,,,,card notes,money,"
                     "\r\nRouter,router,,,base-pw,,,,"
                     "\r\nAPI,api,,svc,cred,,,,");
}

TEST(ExportFileName, KeepsOnlySafeCharacters) {
  const std::string name = "Home & Work (2)";
  // Only the "&" and the brackets go; the spaces on both sides of the "&" stay, which leaves two
  // in a row.
  EXPECT_EQ(exportFileName(&name), "Home  Work 2 export.csv");
  const std::string tricky = "../../etc/passwd\u00E9_x-y";
  // Dots, slashes and the accented letter are dropped, so no path can remain, while "_" and "-"
  // are kept.
  EXPECT_EQ(exportFileName(&tricky), "etcpasswd_x-y export.csv");
  EXPECT_EQ(exportFileName(nullptr), "vault export.csv");
}

TEST(ExportCsv, GuardApostropheStaysInFilesFromElsewhere) {
  // Only our own export's header marks the apostrophes as guards.
  const auto items = importFlatFile("other.csv", "title,password\nx,'-keep\n", "acct", kNow);
  EXPECT_EQ(items[0]["fields"]["password"], "'-keep");
}

TEST(ExportCsv, ReadsBackThroughTheCsvImporter) {
  Item login = typed("login", "Mail", {{"url", "https://m.example"}, {"username", "ana"}, {"password", "-starts-dash"},
                                        {"otp", "JBSWY3DPEHPK3PXP"}});
  login["notes"] = "multi\nline \"quoted\"";
  login["tags"] = {"a", "b"};
  login["fav"] = true;
  Item note = typed("note", "Just a note", json::object());
  note["notes"] = "note text";
  const Item wifi = typed("wifi", "Home wifi", {{"password", "wifi-pw"}, {"ssid", "home"}});
  const Item server = typed("server", "Box", {{"url", "https://box.example"}, {"username", "root"},
                                               {"password", "srv-pw"}, {"provider", "Host Co"}});

  const auto back = importFlatFile("Vault export.csv", exportCsv(std::vector<Item>{login, note, wifi, server}), "acct", kNow);
  // Stops here on a wrong count, because the lines below index all four items.
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0]["type"], "login");
  EXPECT_EQ(back[0]["title"], "Mail");
  // The formula guard written in front of "-" is removed again on the way in.
  EXPECT_EQ(back[0]["fields"], (json{{"url", "https://m.example"}, {"username", "ana"}, {"password", "-starts-dash"},
                                     {"otp", "JBSWY3DPEHPK3PXP"}}));
  EXPECT_EQ(back[0]["notes"], "multi\nline \"quoted\"");
  EXPECT_EQ(back[0]["tags"], (json{"a", "b"}));
  EXPECT_EQ(back[0]["fav"], true);
  EXPECT_EQ(back[1]["type"], "note");
  EXPECT_EQ(back[1]["notes"], "note text");
  EXPECT_EQ(back[2]["type"], "wifi");
  // The ssid had no column, and the empty url and username cells do not come back as empty fields.
  EXPECT_EQ(back[2]["fields"], (json{{"password", "wifi-pw"}}));  // only the generated field comes back
  // The provider is lost in the same way, while url and username return because they have columns.
  EXPECT_EQ(back[3]["fields"], (json{{"url", "https://box.example"}, {"username", "root"}, {"password", "srv-pw"}}));
}

}  // namespace
}  // namespace zqr::items
