/*
 * Builds the JSON export and the archive file list that the import tests run on. Each item is
 * assembled as its own JSON value and then nested into account, vaults and items, while a second
 * function supplies the file contents. The two halves meet through document ids: doc1 and doc2
 * occur in both, nodoc only in the JSON. The tests address items by vault and position and compare
 * exact values, so a change of order or text here must be carried into their expectations.
 */
#pragma once
// A 1PUX export shaped like the real thing: one account, a personal vault and a
// shared one, logins with sections and history, a passport, an SSH key, a document
// with its file, and items that must be skipped.
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace zqr::items::testing {

// Lists are written with explicit json::array calls because nlohmann turns a braced list into an
// object when all its elements are pairs that start with a string.
inline nlohmann::json onePuxExportData() {
  using nlohmann::json;
  json history = json::array();
  // Gives 25 entries, old-0 to old-24, which is more than the twenty the import keeps, with times
  // one second apart.
  for (int i = 0; i < 25; ++i) history.push_back({{"value", "old-" + std::to_string(i)}, {"time", 1600000000 + i}});
  history.push_back({{"value", ""}, {"time", 1}});

  // The pin is a second P field and ends up as a custom field, while the checkbox (C) and the
  // button (B) leave nothing behind. Of the two totp values just the first is a usable secret. In
  // urls the first entry repeats the main url and the last is blank, so one extra address remains.
  // The tags mix in a blank, which is dropped, and a number, which becomes text.
  json login = {
      {"uuid", "l1"}, {"favIndex", 1}, {"createdAt", 1600000000}, {"updatedAt", 1700000000}, {"state", "active"},
      {"categoryUuid", "001"},
      {"details",
       {{"loginFields",
         json::array({{{"value", "ana"}, {"name", "email"}, {"fieldType", "E"}, {"designation", "username"}},
                      {{"value", "Secr3t!pw"}, {"name", "password"}, {"fieldType", "P"}, {"designation", "password"}},
                      {{"value", "remember"}, {"name", "rm"}, {"fieldType", "C"}},
                      {{"value", ""}, {"name", "submit"}, {"fieldType", "B"}},
                      {{"value", "42"}, {"name", "pin"}, {"fieldType", "P"}}})},
        {"notesPlain", "login notes"},
        {"passwordHistory", history},
        {"sections",
         json::array(
             {{{"title", ""},
               {"fields", json::array({{{"title", "username"}, {"id", "u2"}, {"value", {{"string", "second-user"}}}},
                                       {{"title", "one-time password"}, {"id", "TOTP_1"},
                                        {"value", {{"totp", "JBSWY3DPEHPK3PXP"}}}},
                                       {{"title", "backup code"}, {"id", "t2"}, {"value", {{"totp", "xyz"}}}}})}},
              {{"title", "Security questions"},
               {"fields", json::array({{{"title", "first pet"}, {"id", "q1"}, {"value", {{"concealed", "Rex"}}}},
                                       {{"title", "memo"}, {"id", "m1"}, {"value", {{"string", "a\nb"}}},
                                        {"inputTraits", {{"multiline", true}}}},
                                       {{"title", "recovery sheet"}, {"id", "f1"},
                                        {"value", {{"file", {{"fileName", "sheet.pdf"}, {"documentId", "doc1"}}}}}},
                                       {{"title", "lost"}, {"id", "f2"},
                                        {"value", {{"file", {{"fileName", "gone.txt"}, {"documentId", "nodoc"}}}}}},
                                       {{"title", "empty"}, {"id", "e1"}, {"value", {{"string", ""}}}}})}}})}}},
      {"overview",
       {{"title", "Example"}, {"url", "https://example.com"},
        {"urls", json::array({{{"label", ""}, {"url", "https://example.com"}}, {{"url", "https://alt.example.com"}},
                              {{"url", ""}}})},
        {"tags", json::array({"work", "", 5})}}}};

  // Covers one value kind per field: string, date, monthYear, address and email. Zero means
  // absent: createdAt 0 yields the import time and issue date 0 yields no field. The blank zip
  // must not leave an empty line in the address, and this type keeps no password history.
  json passport = {
      {"uuid", "p1"}, {"state", "archived"}, {"categoryUuid", "106"}, {"createdAt", 0},
      {"details",
       {{"sections",
         json::array({{{"title", "details"},
                       {"fields", json::array({{{"title", "full name"}, {"id", "fullname"},
                                                {"value", {{"string", "Ana Li"}}}},
                                               {{"title", "expiry date"}, {"id", "expiry_date"},
                                                {"value", {{"date", 1806537600}}}},  // 2027-04-01
                                               {{"title", "issued on"}, {"id", "issue_date"},
                                                {"value", {{"date", 0}}}},
                                               {{"title", "valid"}, {"id", "mY"}, {"value", {{"monthYear", 202703}}}},
                                               {{"title", "home"}, {"id", "addr"},
                                                {"value", {{"address", {{"street", "1 Main"}, {"city", "Town"},
                                                                        {"zip", ""}, {"country", "US"}}}}}},
                                               {{"title", "contact"}, {"id", "em"},
                                                {"value", {{"email", {{"email_address", "a@x.example"}}}}}}})}}})},
        {"passwordHistory", json::array({{{"value", "ignored"}}})}}},
      {"overview", {{"title", "Passport"}, {"url", "https://gov.example"}}}};

  // The private part sits directly under sshKey and the other three one level deeper, under
  // metadata; the import spreads this single field over four item fields.
  json ssh = {{"uuid", "s1"}, {"categoryUuid", "114"},
              {"details",
               {{"sections",
                 json::array({{{"title", ""},
                               {"fields", json::array({{{"title", "private key"}, {"id", "private_key"},
                                                        {"value", {{"sshKey",
                                                                    {{"privateKey", "-----BEGIN KEY-----"},
                                                                     {"metadata", {{"publicKey", "ssh-ed25519 AAA"},
                                                                                   {"fingerprint", "SHA256:abc"},
                                                                                   {"keyType", "ed25519"}}}}}}}}})}}})}}},
              {"overview", {{"title", "Deploy key"}}}};

  // The file reference sits in documentAttributes and not in a section field as in the login, so
  // it takes a second route to an attachment.
  json document = {{"uuid", "d1"}, {"categoryUuid", "006"},
                   {"details", {{"documentAttributes", {{"fileName", "scan.png"}, {"documentId", "doc2"}}}}},
                   {"overview", {{"title", "Scan"}}}};

  json unknown = {{"uuid", "x1"}, {"categoryUuid", "999"}, {"overview", {{"title", "Mystery"}}},
                  {"details", {{"notesPlain", "?"}}}};
  // Without a category and with a blank title it needs both fallbacks: it is reported as "(none)"
  // and titled "Imported item".
  json noCategory = {{"uuid", "x2"}, {"overview", {{"title", ""}}}};
  // Two separate marks take an item out: the state text "deleted", or a trashed member, given in
  // the next item as a string and not as a boolean.
  json deleted = {{"uuid", "z1"}, {"state", "deleted"}, {"categoryUuid", "001"}, {"overview", {{"title", "Gone"}}}};
  json trashed = {{"uuid", "z2"}, {"trashed", "true"}, {"categoryUuid", "001"}, {"overview", {{"title", "Bin"}}}};

  json passwordItem = {{"uuid", "pw1"}, {"categoryUuid", "005"},
                       {"details", {{"password", "standalone-pw"}}},
                       {"overview", {{"title", "Password only"}}}};

  // The id "x" says nothing, so the bank name has to be matched by its title. The three different
  // addresses show that each source is kept and how it is labelled.
  json bank = {{"uuid", "b1"}, {"categoryUuid", "101"},
               {"details", {{"sections", json::array({{{"title", "Account"},
                                                       {"fields", json::array({{{"title", "Bank Name"}, {"id", "x"},
                                                                                {"value", {{"string", "First Bank"}}}},
                                                                               {{"title", "Website"}, {"id", "w"},
                                                                                {"value", {{"url", "https://bank.example"}}}}})}}})}}},
               {"overview", {{"title", "Bank"}, {"url", "https://bank.example/login"},
                             {"urls", json::array({{{"url", "https://second.example"}}})}}}};

  // Position matters: the two skipped items close the personal vault, which leaves login, passport
  // and ssh at 0 to 2. The blank accountName makes the import fall back to name, and the nameless,
  // empty third vault gets a default name.
  return {{"accounts",
           json::array({{{"attrs", {{"accountName", ""}, {"name", "Ana's family"}, {"email", "ana@example.com"}}},
                         {"vaults",
                          json::array({{{"attrs", {{"name", "Personal"}, {"type", "P"}}},
                                        {"items", json::array({login, passport, ssh, deleted, trashed})}},
                                       {{"attrs", {{"name", "Family"}, {"type", "E"}}},
                                        {"items", json::array({document, unknown, noCategory, passwordItem, bank})}},
                                       {{"attrs", {{"name", ""}}}, {"items", json::array()}}})}}})}};
}

// The archive's files/ entries for the export above (gone.txt is left out on purpose).
inline std::vector<std::pair<std::string, std::string>> onePuxFiles() {
  // An entry is named by document id, two underscores and file name. The last one has a matching
  // file name but no id, so a lookup by name alone could return the wrong bytes.
  return {{"files/doc1__sheet.pdf", "%PDF-1.4 sheet"}, {"files/doc2__scan.png", "\x89PNG scan"},
          {"files/sheet.pdf", "not this one"}};
}

}  // namespace zqr::items::testing
