// The VaultClient's lifecycle and state as core commands: remembered accounts, sign-up, sign-in
// with the device-code step, unlock, lock (which replaces the client), incremental state reads,
// and item writes.
#include "bridge/client_holder.hpp"
#include "protocol/errors.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::CoreSession;
using zqr::bridge::ClientHolder;
using zqr::bridge::entryJson;
using zqr::bridge::holder;
using zqr::bridge::settle;
using zqr::bridge::SyncCommand;
using zqr::bridge::takeSecret;
namespace client = zqr::client;

// The members are listed by hand, so a field added to RememberedAccount does not reach the UI
// until it is added here and in the type registered below.
json accountJson(const client::RememberedAccount& a) {
  // The account key stays in the core.
  return {{"accountId", a.accountId}, {"email", a.email}, {"name", a.name},
          {"teamName", a.teamName},   {"plan", a.plan},   {"avatar", a.avatar}};
}

zqr::bridge::TypeRegistration accountType({
    .name = "RememberedAccount",
    .ts = "{ accountId: string; email: string; name: string; teamName: string; plan: string; avatar: unknown }",
});
// The service's account record as the client keeps it (`me`): the members the UI reads.
zqr::bridge::TypeRegistration meType({
    .name = "AccountRecord",
    .ts = "{ account: { id: string; email: string; name: string; emailVerified?: boolean; createdAt?: string }; "
          "team?: { id?: string; name?: string; plan?: string; role?: string; status?: string; members?: number; "
          "travel?: boolean; logo?: string; policies?: Record<string, unknown>; recovery?: unknown } | null }",
});
zqr::bridge::TypeRegistration vaultType({
    .name = "VaultInfo",
    .ts = "{ id: string; kind: 'private' | 'shared'; isPrimary: boolean; name: string; description: string; "
          "travelSafe: boolean; keyVersion: number; revision: number; perms: number; parentId: string | null }",
});
zqr::bridge::TypeRegistration entryType({
    .name = "ItemEntry",
    .ts = "{ id: string; vaultId: string; revision: number; trashed: boolean; updatedAt: string; updatedBy: string; "
          "item: Item }",
});
// The generic shape of the answers of `vaults` and `items`, which fill in T as VaultInfo and
// ItemEntry.
zqr::bridge::TypeRegistration deltaType({
    .name = "Delta<T>",
    .ts = "{ version: number; full: boolean; upserts: { id: string; value: T }[]; removed: string[] }",
});

SyncCommand accounts(
    {.name = "accounts", .summary = "The accounts remembered on this device (without their account keys).",
     .result = "RememberedAccount[]"},
    [](const json&, CoreSession& s) -> json {
      // Starts as an array because a default json value is null: with no remembered accounts the
      // UI gets [] and not null.
      json out = json::array();
      for (const auto& a : s.service<ClientHolder>().client().accounts()) out.push_back(accountJson(a));
      return out;
    });

AsyncCommand signUp(
    {.name = "signUp",
     .summary = "Creates an account and signs it in on this device; answers the formatted account key for the "
                "Recovery Kit.",
     .args = "{ name: string; email: string; password: string; plan?: string; teamName?: string; inviteToken?: string; "
             "idpTicket?: string }",
     .result = "{ accountKey: string }",
     .errors = {"ApiError"}},
    [](std::shared_ptr<Call> call) {
      // takeSecret is handed the call's own arguments in writable form, not a copy. The handlers
      // that take no secret keep the arguments const.
      auto& args = const_cast<json&>(call->args());
      client::SignUpInput in;
      in.name = zqr::bridge::requireString(args, "name");
      in.email = zqr::bridge::requireString(args, "email");
      in.password = takeSecret(args, "password");
      // A missing plan becomes "individual", while the other optional fields become empty strings,
      // so the client sees no difference between a field left out and one sent empty.
      in.plan = zqr::bridge::optionalString(args, "plan").value_or("individual");
      in.teamName = zqr::bridge::optionalString(args, "teamName").value_or("");
      in.inviteToken = zqr::bridge::optionalString(args, "inviteToken").value_or("");
      in.idpTicket = zqr::bridge::optionalString(args, "idpTicket").value_or("");
      // settle gets the sign-up task and a function that turns its result into the answer. The
      // key's view is copied into a string that owns its characters, because `r` is gone once that
      // function returns.
      settle(call, holder(*call).client().signUp(std::move(in)),
             [](client::SignUpResult r) { return json{{"accountKey", std::string(r.accountKey.view())}}; });
    });

AsyncCommand signIn(
    {.name = "signIn",
     .summary = "Signs in with the master password and account key. A new device first needs the e-mailed code: "
                "the call fails with NeedsDeviceCode and `finish` completes it.",
     .args = "{ email: string; password: string; accountKey: string; idpTicket?: string }",
     .result = "null",
     .errors = {"NeedsDeviceCode", "ApiError"}},
    [](std::shared_ptr<Call> call) {
      auto& args = const_cast<json&>(call->args());
      client::SignInInput in;
      in.email = zqr::bridge::requireString(args, "email");
      in.password = takeSecret(args, "password");
      in.accountKey = takeSecret(args, "accountKey");
      in.idpTicket = zqr::bridge::optionalString(args, "idpTicket").value_or("");
      auto& h = holder(*call);
      // This lambda is a coroutine, so it takes what it needs as parameters, which are kept in the
      // coroutine frame. Captures would belong to the temporary lambda object, which is destroyed
      // at the end of this statement while the task has yet to finish. `c` and `h` are still
      // references; the input is moved in.
      auto task = [](client::VaultClient& c, ClientHolder& h, client::SignInInput in) -> asio::awaitable<void> {
        try {
          co_await c.signIn(std::move(in));
        } catch (const client::NeedsDeviceCode& e) {
          // Stored before the rethrow, so the `pendingId` can already be looked up when the UI
          // learns that the sign-in needs a code.
          h.pendingCodes[e.pendingId] = e.finish;  // kept for `finish`, dropped on lock
          // Not every exception carries a resend function. Without one no entry is made, and
          // resendDeviceCode then refuses this `pendingId` although `finish` accepts it.
          if (e.resend) h.pendingResends[e.pendingId] = e.resend;
          // Rethrows the original exception, so the call still fails with NeedsDeviceCode;
          // swallowing it would make the sign-in look complete.
          throw;
        }
      }(h.client(), h, std::move(in));
      settle(call, std::move(task));
    });

AsyncCommand identityProvider(
    {.name = "identityProvider",
     .summary = "Whether the service signs people in through an identity provider, and the address that starts "
                "such a sign-in (it takes the web client's address to return to as `return`).",
     .result = "{ configured: boolean; startUrl: string }",
     .errors = {"ApiError"}},
    [](std::shared_ptr<Call> call) {
      // The converter returns the provider information unchanged, so its JSON is the command's
      // answer as it stands.
      settle(call, holder(*call).ptr()->identityProvider(), [](json info) { return info; });
    });

AsyncCommand finish(
    {.name = "finish",
     .summary = "Completes a sign-in that failed with NeedsDeviceCode, with the e-mailed code; may be called again "
                "after a wrong code.",
     .args = "{ pendingId: string; code: string }",
     .result = "null",
     .errors = {"ApiError"}},
    [](std::shared_ptr<Call> call) {
      auto& h = holder(*call);
      auto it = h.pendingCodes.find(zqr::bridge::requireString(call->args(), "pendingId"));
      // Reached for an id that was never issued, one already completed and one dropped by a lock,
      // so the UI gets the same message for all three.
      if (it == h.pendingCodes.end()) throw zqr::bridge::badArguments("This sign-in is no longer waiting for a code.");
      // A copy of the key, since the task erases the map entry and a reference into that entry
      // would dangle.
      auto pendingId = it->first;
      // The function is copied out of the map into the coroutine's parameter, so it survives if
      // its entry is removed while the code is being checked. As in signIn, nothing is captured.
      auto task = [](std::function<asio::awaitable<void>(std::string)> finish, std::string code, ClientHolder& h,
                     std::string pendingId) -> asio::awaitable<void> {
        // Must come before the erases: a failure is thrown from here and skips them, which leaves
        // both entries in place for another try with a new code.
        co_await finish(std::move(code));
        h.pendingCodes.erase(pendingId);
        // Does nothing when the sign-in came without a resend function, as erasing a key that is
        // not in the map is no error.
        h.pendingResends.erase(pendingId);
      }(it->second, zqr::bridge::requireString(call->args(), "code"), h, pendingId);
      settle(call, std::move(task));
    });

AsyncCommand resendDeviceCode(
    {.name = "resendDeviceCode",
     .summary = "Asks the service to e-mail a new code for a sign-in that failed with NeedsDeviceCode (\"Send a new "
                "code\"); the service answers alike whether or not it sent one, and refuses with 429 once the "
                "account has had its codes for a while.",
     .args = "{ pendingId: string }",
     .result = "null",
     .errors = {"ApiError", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      auto& h = holder(*call);
      // The entry is left in the map, so a code can be asked for again until `finish` succeeds or
      // the pending sign-ins are dropped.
      auto it = h.pendingResends.find(zqr::bridge::requireString(call->args(), "pendingId"));
      if (it == h.pendingResends.end())
        throw zqr::bridge::badArguments("This sign-in is no longer waiting for a code.");
      // The coroutine keeps its own copy of the function for the whole wait. If the function wraps
      // a lambda that is itself a coroutine, that lambda's captures have to outlive the co_await.
      auto task = [](std::function<asio::awaitable<void>()> resend) -> asio::awaitable<void> {
        co_await resend();
      }(it->second);
      settle(call, std::move(task));
    });

AsyncCommand unlock(
    {.name = "unlock",
     .summary = "Unlocks a remembered account with its master password; with the identity provider's sign-in "
                "ticket the account is also linked to it.",
     .args = "{ accountId: string; password: string; idpTicket?: string }",
     .result = "null",
     .errors = {"ApiError", "DecryptError"}},
    [](std::shared_ptr<Call> call) {
      auto& args = const_cast<json&>(call->args());
      auto accountId = zqr::bridge::requireString(args, "accountId");
      auto password = takeSecret(args, "password");
      auto ticket = zqr::bridge::optionalString(args, "idpTicket").value_or("");
      auto& c = holder(*call).client();
      // The account is looked up by id among the remembered ones, so the UI sends an id and a
      // password and never needs to hold the account key.
      for (auto& account : c.accounts()) {
        // The return leaves the loop at the first match, so the password and the ticket are moved
        // from at most once.
        if (account.accountId == accountId)
          return settle(call, c.unlock(std::move(account), std::move(password), std::move(ticket)));
      }
      // Reached when no id matched, an empty list included; no unlock has been started by then.
      throw zqr::bridge::badArguments("This account is not remembered on this device.");
    });

SyncCommand lock(
    {.name = "lock",
     .summary = "Signs the session out, forgets every key and replaces the client with a fresh one (the sign-out "
                "finishes on its own).",
     .result = "null"},
    [](const json&, CoreSession& s) -> json {
      // The commands ask ClientHolder for the client on each call, so those that run after this
      // one work on the fresh client. A reference to the client must not be kept from one command
      // to the next.
      s.service<ClientHolder>().replace();
      return nullptr;
    });

SyncCommand state(
    {.name = "state",
     .summary = "The client's state: whether it is unlocked, its change version, the account record and "
                "preferences; `offline` while it was opened from the device's replica because the service could "
                "not be reached, `lastSync` (milliseconds, 0 when never) when the replica was last written, and "
                "`pendingChanges`, the item changes made offline that wait to be sent.",
     .result = "ClientState"},
    [](const json&, CoreSession& s) -> json {
      // One reference serves all the fields, so a single answer describes a single client.
      auto& c = s.service<ClientHolder>().client();
      return {{"unlocked", c.unlocked()}, {"version", c.version()}, {"accountId", c.accountId()},
              {"me", c.me()},             {"prefs", c.prefs()},     {"offline", c.offline()},
              {"lastSync", c.lastSync()}, {"pendingChanges", c.pendingChanges()}};
    });

// The registered text is a plain string that the compiler does not compare with the object built
// in `state`; a key added or renamed there must be changed here too.
zqr::bridge::TypeRegistration stateType({
    .name = "ClientState",
    .ts = "{ unlocked: boolean; version: number; accountId: string; me: AccountRecord | null; prefs: unknown; "
          "offline: boolean; lastSync: number; pendingChanges: number }",
});

SyncCommand vaults(
    {.name = "vaults",
     .summary = "The decrypted vaults (without keys) changed since `since` (0: all).",
     .args = "{ since?: number }",
     .result = "Delta<VaultInfo>"},
    [](const json& args, CoreSession& s) -> json {
      // The type of the default decides how `since` is read: a plain 0 would make value() return
      // an int, too narrow for large versions. A missing `since` gives 0 and so everything, while
      // one of the wrong type, such as "5", makes value() throw.
      return s.service<ClientHolder>().vaults().delta(args.value("since", std::uint64_t{0}));
    });

SyncCommand items(
    {.name = "items",
     .summary = "Item entries changed since `since` (0: all): a poll that changed one item answers one entry.",
     .args = "{ since?: number }",
     .result = "Delta<ItemEntry>"},
    [](const json& args, CoreSession& s) -> json {
      return s.service<ClientHolder>().items().delta(args.value("since", std::uint64_t{0}));
    });

SyncCommand visible(
    {.name = "setVisible",
     .summary = "Tells the client whether the window is visible (polls every 1.5 s) or hidden (every 30 s).",
     .args = "{ visible: boolean }",
     .result = "null"},
    [](const json& args, CoreSession& s) -> json {
      auto it = args.find("visible");
      // Insists on a real JSON boolean: 1, "true" and null are refused just like a missing
      // argument, and the client's polling is left as it was.
      if (it == args.end() || !it->is_boolean()) throw zqr::bridge::badArguments("Missing true/false argument: visible");
      s.service<ClientHolder>().client().setVisible(it->get<bool>());
      return nullptr;
    });

AsyncCommand saveItem(
    {.name = "saveItem",
     .summary = "Encrypts and saves an item (a create, or an update based on `baseRevision`). A retry of the same "
                "write passes the same `idem`, so a write whose answer was lost is not made twice.",
     .args = "{ vaultId: string; item: Item; baseRevision?: number; idem?: string }",
     .result = "ItemEntry",
     .errors = {"ConflictError", "ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      const auto& args = call->args();
      auto vaultId = zqr::bridge::requireString(args, "vaultId");
      // contains() has to be tested first, because operator[] on a const json object has no
      // defined result for a key that is not there.
      if (!args.contains("item") || !args["item"].is_object()) throw zqr::bridge::badArguments("Missing object argument: item");
      std::optional<std::int64_t> base;
      // A baseRevision of 7 gives a base of 7. If it is missing, null or a string such as "7", the
      // base stays empty rather than 0, so "no base given" remains distinct from any revision
      // number.
      if (args.contains("baseRevision") && args["baseRevision"].is_number_integer()) base = args["baseRevision"].get<std::int64_t>();
      // Copied because the call's arguments are const here; the copy is then moved into saveItem.
      auto item = args["item"];
      client::SaveOptions options;
      // Stays an optional, without a value_or(""), so a write sent without an `idem` is not
      // mistaken for one whose key is the empty string.
      options.idem = zqr::bridge::optionalString(args, "idem");
      // The id for the answer is read from the item inside the returned entry and falls back to an
      // empty string if that item has none.
      settle(call, holder(*call).client().saveItem(vaultId, std::move(item), base, std::move(options)),
             [](client::ItemEntry e) { return entryJson(e.item.value("id", ""), e); });
    });

AsyncCommand deleteItem(
    {.name = "deleteItem",
     .summary = "Deletes an item for good; a retry passes the same `idem`.",
     .args = "{ itemId: string; idem?: string }",
     .result = "null",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      client::SaveOptions options;
      options.idem = zqr::bridge::optionalString(call->args(), "idem");
      // The id is required while the arguments are being evaluated, so a missing `itemId` throws
      // before any delete is started.
      settle(call, holder(*call).client().deleteItem(zqr::bridge::requireString(call->args(), "itemId"), std::move(options)));
    });
zqr::bridge::EventRegistration sessionLostEvent({
    .name = "sessionLost",
    .summary = "The service ended the session (renewal refused); the UI locks with its signed-out message.",
    .payload = "{}",
});

SyncCommand forgetAccount(
    {.name = "forgetAccount",
     .summary = "Removes a remembered account (and its account key) from this device.",
     .args = "{ accountId: string }",
     .result = "null"},
    [](const json& args, CoreSession& s) -> json {
      s.service<ClientHolder>().client().forgetAccount(zqr::bridge::requireString(args, "accountId"));
      return nullptr;
    });

SyncCommand accountKey(
    {.name = "accountKey",
     .summary = "The signed-in account's formatted account key, for the Recovery Kit; null when unknown.",
     .result = "string | null",
     .errors = {"locked"}},
    [](const json&, CoreSession& s) -> json {
      auto& c = s.service<ClientHolder>().client();
      // Checked first so that the two cases stay apart: a locked client is an error, while null
      // means the client is unlocked but has no account key to show.
      if (!c.unlocked()) throw zqr::protocol::LockedError();
      auto key = c.accountKey();
      return key ? json(std::string(key->view())) : json(nullptr);
    });

SyncCommand keyFingerprint(
    {.name = "keyFingerprint",
     .summary = "The fingerprint of the signed-in account's public keys (five groups of four characters).",
     .result = "string",
     .errors = {"locked"}},
    [](const json&, CoreSession& s) -> json {
      auto keys = s.service<ClientHolder>().client().publicKeys();
      // Missing public keys are what counts as locked here; `unlocked()` is not asked. The check
      // also guards the dereference below.
      if (!keys) throw zqr::protocol::LockedError();
      return zqr::crypto::keyFingerprint(*keys);
    });

AsyncCommand verifyEmail(
    {.name = "verifyEmail",
     .summary = "Confirms the account's e-mail address with the code from the confirmation message.",
     .args = "{ code: string }",
     .result = "null",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      settle(call, holder(*call).client().verifyEmail(zqr::bridge::requireString(call->args(), "code")));
    });

AsyncCommand resendVerification(
    {.name = "resendVerification",
     .summary = "Sends the e-mail confirmation message again.",
     .result = "null",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) { settle(call, holder(*call).client().resendVerification()); });

SyncCommand serviceOrigin(
    {.name = "serviceOrigin",
     .summary = "The service's web origin (the API address without its \"/api\" suffix), for printed links.",
     .result = "{ origin: string }"},
    [](const json&, CoreSession& s) -> json {
      // A copy, since it is trimmed in place and the configuration must stay as it is. Trailing
      // slashes go first so that the suffix test can match: "example/api/" becomes "example/api"
      // and then "example".
      std::string origin = s.config().apiBase;
      while (!origin.empty() && origin.back() == '/') origin.pop_back();
      // The length test has to come first: for a shorter string size() - 4 would wrap round to a
      // huge position and compare() would throw. A base without the suffix is answered as it is,
      // less its trailing slashes.
      if (origin.size() >= 4 && origin.compare(origin.size() - 4, 4, "/api") == 0) origin.resize(origin.size() - 4);
      return {{"origin", origin}};
    });

SyncCommand keyWorkWaiting(
    {.name = "keyWorkWaiting",
     .summary = "Whether key work is running or the service reported key work waiting at the last vault list "
                "load (vault keys to hand to people, vaults to give new keys).",
     .result = "boolean"},
    [](const json&, CoreSession& s) -> json {
      const auto& c = s.service<ClientHolder>().client();
      // Either condition is enough. The count dates from the last vault list load, so it alone
      // could miss work that is running now.
      return c.keyWorkRunning() || c.pendingWork() > 0;
    });
}  // namespace
