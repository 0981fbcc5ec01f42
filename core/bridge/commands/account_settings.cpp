// The signed-in person's own settings as core commands: profile and avatar, the master-password
// check and changes of password and e-mail address, devices, the personal activity list,
// collections, and closing the account.
#include "bridge/client_holder.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::CoreSession;
using zqr::bridge::requireString;
using zqr::bridge::settle;
using zqr::bridge::SyncCommand;
using zqr::bridge::takeSecret;
using zqr::bridge::unlockedClient;

// The devices command names this type in its result, and the UI's TypeScript takes its definition
// from here. It only describes the service's answer; nothing in this file checks the members
// against it.
zqr::bridge::TypeRegistration deviceType({
    .name = "DeviceInfo",
    .ts = "{ id: string; name: string; platform: string; current: boolean; trusted: boolean; lastSeenAt: string; "
          "createdAt: string }",
});
zqr::bridge::TypeRegistration eventType({
    .name = "PersonalActivity",
    .ts = "{ action: string; at: string; ip?: string }",
});

// The client already takes the list out of the service's answer; anything but a list reads as none.
json asList(json list) { return list.is_array() ? std::move(list) : json::array(); }

// Constructing this object during static initialisation is what registers the command; the
// variable itself isn't used again. The handler only starts the work: settle receives the client's
// pending operation and finishes the call when it ends.
AsyncCommand rename(
    {.name = "rename",
     .summary = "Changes the account holder's name.",
     .args = "{ name: string }",
     .result = "null",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->rename(requireString(call->args(), "name")));
    });

AsyncCommand setAvatar(
    {.name = "setAvatar",
     .summary = "Saves the avatar ({image} or {glyph, color}) in the encrypted preferences; null removes it.",
     .args = "{ avatar: unknown }",
     .result = "null",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      // A missing member falls back to a null value, so leaving out the avatar has the same effect
      // as sending null: it is removed.
      settle(call, c->setAvatar(call->args().value("avatar", json())));
    });

SyncCommand checkMasterPassword(
    {.name = "checkMasterPassword",
     .summary = "Whether the password opens this account's key set on this device; nothing is sent.",
     .args = "{ password: string }",
     .result = "boolean"},
    [](const json& args, CoreSession& s) -> json {
      auto copy = args;
      auto password = takeSecret(copy, "password");
      // Goes through the holder and not unlockedClient, which the other handlers here use, so this
      // check doesn't ask for an unlocked vault first.
      return zqr::bridge::holder(s).client().checkMasterPassword(password);
    });

AsyncCommand changePassword(
    {.name = "changePassword",
     .summary = "Changes the master password (the account key and key set stay); every other session ends.",
     .args = "{ current: string; next: string }",
     .result = "null",
     .errors = {"ApiError", "locked", "This device doesn’t have your account key.", "Server proof mismatch"}},
    [](std::shared_ptr<Call> call) {
      // takeSecret overwrites the text inside the arguments and so needs them mutable, while
      // args() only gives a const reference. The cast is valid because the Call's own member isn't
      // const.
      auto& args = const_cast<json&>(call->args());
      auto current = takeSecret(args, "current");
      auto next = takeSecret(args, "next");
      auto c = unlockedClient(call->session());
      settle(call, c->changePassword(std::move(current), std::move(next)));
    });

AsyncCommand startEmailChange(
    {.name = "startEmailChange",
     .summary = "Mails a 6-digit code (valid 15 minutes) to the new address.",
     .args = "{ email: string }",
     .result = "null",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->startEmailChange(requireString(call->args(), "email")));
    });

AsyncCommand changeEmail(
    {.name = "changeEmail",
     .summary = "Changes the sign-in address with the mailed code; everything is derived again with it. Other "
                "sessions end.",
     .args = "{ email: string; code: string; password: string }",
     .result = "null",
     .errors = {"ApiError", "locked", "This device doesn’t have your account key.", "Server proof mismatch"}},
    [](std::shared_ptr<Call> call) {
      auto& args = const_cast<json&>(call->args());
      // The password is taken out ahead of the other members, so a missing email or code further
      // down can't leave it behind in the arguments.
      auto password = takeSecret(args, "password");
      auto c = unlockedClient(call->session());
      settle(call, c->changeEmail(requireString(args, "email"), requireString(args, "code"), std::move(password)));
    });

AsyncCommand devices(
    {.name = "devices",
     .summary = "The account's devices.",
     .result = "DeviceInfo[]",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      // asList turns an answer that isn't a list into an empty one, so the UI can iterate the
      // result as its declared type promises.
      settle(call, c->devices(), asList);
    });

AsyncCommand removeDevice(
    {.name = "removeDevice",
     .summary = "Signs a device out and forgets it; it must be confirmed by e-mail to sign in again.",
     .args = "{ deviceId: string }",
     .result = "null",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->removeDevice(requireString(call->args(), "deviceId")));
    });

AsyncCommand activity(
    {.name = "activity",
     .summary = "The account's recent activity, newest first.",
     .result = "PersonalActivity[]",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->activity(), asList);
    });

// The preferences with `collection` put in place of the one with its id (or appended), or with
// the collection `removeId` taken out (and no longer active).
json withCollection(json prefs, const json* collection, const std::string& removeId) {
  // prefs is this function's own copy, so nothing changes for the client until the result is
  // passed to savePrefs. A null collection pointer means removal. Preferences that aren't an
  // object start out as an empty one instead of failing.
  if (!prefs.is_object()) prefs = json::object();
  json list = json::array();
  bool placed = false;
  const std::string id = collection ? collection->value("id", "") : removeId;
  if (prefs.contains("collections") && prefs["collections"].is_array()) {
    // The list is rebuilt in order. With stored ids a, b, a, saving a gives the new a, then b: the
    // first match is replaced and later duplicates are dropped. Removing a leaves just b. Entries
    // that aren't objects are carried over untouched.
    for (auto& entry : prefs["collections"]) {
      if (entry.is_object() && entry.value("id", "") == id) {
        if (collection && !placed) list.push_back(*collection);
        placed = true;
      } else {
        list.push_back(entry);
      }
    }
  }
  if (collection && !placed) list.push_back(*collection);
  prefs["collections"] = std::move(list);
  // Only a removal clears the active choice, since a save keeps the id valid. Without this the
  // preferences would still point at a collection that is gone.
  if (!collection && prefs.value("activeCollection", "") == removeId) prefs.erase("activeCollection");
  return prefs;
}

AsyncCommand saveCollection(
    {.name = "saveCollection",
     .summary = "Saves a collection in the encrypted preferences, replacing the one with the same id or adding it.",
     .args = "{ id: string; name: string; vaults: string[] }",
     .result = "null",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      const auto& args = call->args();
      std::string name = requireString(args, "name");
      auto b = name.find_first_not_of(" \t\n");
      // Trims spaces, tabs and newlines at both ends: for two spaces, Work and a newline, b is 2
      // and the last kept index is 5, so the length is 5 - 2 + 1 = 4. An all-blank name gives npos
      // and becomes empty, which the next check refuses.
      name = b == std::string::npos ? "" : name.substr(b, name.find_last_not_of(" \t\n") - b + 1);
      if (name.empty()) throw zqr::bridge::badArguments("A collection needs a name.");
      json vaults = json::array();
      // A missing or non-list member saves an empty vault list, and entries that aren't strings
      // are dropped silently.
      if (auto it = args.find("vaults"); it != args.end() && it->is_array())
        for (const auto& v : *it)
          if (v.is_string()) vaults.push_back(v);
      json collection = {{"id", requireString(args, "id")}, {"name", name}, {"vaults", std::move(vaults)}};
      auto c = unlockedClient(call->session());
      // savePrefs gets the complete preferences and not just a change to them, so the unrelated
      // settings have to travel along in the copy.
      settle(call, c->savePrefs(withCollection(c->prefs(), &collection, "")));
    });

AsyncCommand deleteCollection(
    {.name = "deleteCollection",
     .summary = "Removes a collection from the encrypted preferences (and clears it if it was the active one).",
     .args = "{ id: string }",
     .result = "null",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->savePrefs(withCollection(c->prefs(), nullptr, requireString(call->args(), "id"))));
    });

AsyncCommand startClose(
    {.name = "startClose",
     .summary = "Mails the code that closes the account; names the organisation the person would leave, if any.",
     .result = "{ leavesTeam?: string }",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->startClose(), [](json answer) {
        json out = json::object();
        // Only this member is passed on, and only as a string: a null or missing value yields an
        // empty object, so the UI can test for its presence.
        if (answer.contains("leavesTeam") && answer["leavesTeam"].is_string()) out["leavesTeam"] = answer["leavesTeam"];
        return out;
      });
    });

AsyncCommand closeAccount(
    {.name = "closeAccount",
     .summary = "Closes the account with the mailed code; every session ends and it is deleted after 7 days.",
     .args = "{ code: string }",
     .result = "null",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->closeAccount(requireString(call->args(), "code")));
    });

}  // namespace
