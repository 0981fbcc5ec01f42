// Quick unlock as core commands: the host's store status, the per-account flag, turning it on and
// off, reading the stored master password, and unlocking with it. Without a desktop host (browser
// mode) there is no store: the status is null and nothing is ever on.
#include "bridge/client_holder.hpp"
#include "client/quick_unlock.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::CoreSession;
using zqr::bridge::holder;
using zqr::bridge::requireString;
using zqr::bridge::settle;
using zqr::bridge::SyncCommand;
using zqr::bridge::takeSecret;
namespace client = zqr::client;

// Each command builds its own rules object from the host bridge and the client's store, so nothing
// kept inside the object lasts from one command to the next. It is shared so that a running
// operation can hold on to it through keeping().
std::shared_ptr<client::QuickUnlock> quickUnlock(CoreSession& s) {
  return std::make_shared<client::QuickUnlock>(s.config().bioBridge, holder(s).client().opts().store);
}

// Keeps the rules object alive while one of its operations runs.
template <class T>
asio::awaitable<T> keeping(std::shared_ptr<client::QuickUnlock> rules, asio::awaitable<T> work) {
  (void)rules;
  // An asio awaitable does not start until it is awaited, which is after the command handler has
  // returned. The by-value parameter puts a reference to the rules in this coroutine's frame until
  // the work ends; taking it by reference would leave the work with a destroyed object.
  co_return co_await std::move(work);
}

// Chooses the wording of the "forbidden" message. Every level is checked before it is read because
// value() throws on anything but an object: { team: null } gives false, { team: { plan: "families"
// } } gives true.
bool familyOf(const json& me) {
  return me.is_object() && me.contains("team") && me["team"].is_object() && me["team"].value("plan", "") == "families";
}

// A failed host call reaches the UI with the host's code, so a dismissed prompt can stay quiet.
zqr::bridge::ErrorTranslation bioErrors([](const std::exception_ptr& error) {
  return zqr::bridge::translateAs<client::BioBridgeError>(error, [](const client::BioBridgeError& e) {
    zqr::bridge::ErrorObject out;
    out.name = "BioError";
    // The host's code is passed on unchanged, so the UI can tell "cancelled" from a real failure
    // without reading the message.
    out.code = e.code;
    // Other failures put the host's text between a colon and a full stop: "no access" becomes
    // "Couldn’t use the system keyring: no access."
    out.message = e.code == "cancelled" ? "The system prompt was dismissed."
                                        : std::string("Couldn’t use the system keyring: ") + e.what() + ".";
    return out;
  });
});

zqr::bridge::TypeRegistration statusType({
    .name = "BioStatus",
    .ts = "{ available: boolean; kind: 'fingerprint' | 'password' | 'none' | string }",
});

AsyncCommand bioStatus(
    {.name = "bioStatus",
     .summary = "Whether quick unlock can be used on this computer and with which prompt; null without a desktop "
                "host or when the host cannot tell.",
     .result = "BioStatus | null"},
    [](std::shared_ptr<Call> call) {
      auto rules = quickUnlock(call->session());
      settle(call, keeping(rules, rules->status()), [](std::optional<client::BioStatus> s) -> json {
        // Null means there was no answer, while available: false is an answer, so the two must
        // stay distinct.
        if (!s) return nullptr;
        return json{{"available", s->available}, {"kind", s->kind}};
      });
    });

// enabled() answers at once, so the temporary rules object lives long enough and keeping() is not
// needed.
SyncCommand bioEnabled(
    {.name = "bioEnabled",
     .summary = "Whether quick unlock is on for this account on this computer.",
     .args = "{ accountId: string }",
     .result = "boolean"},
    [](const json& args, CoreSession& s) -> json { return quickUnlock(s)->enabled(requireString(args, "accountId")); });

AsyncCommand enableBioUnlock(
    {.name = "enableBioUnlock",
     .summary = "Stores the master password in the system keyring behind the system prompt and turns quick unlock "
                "on; check the password first (checkMasterPassword).",
     .args = "{ accountId: string; password: string }",
     .result = "null",
     .errors = {"BioError", client::kBioOnlyInApps, "Your administrator has turned off unlocking without the master "
                                                    "password."}},
    [](std::shared_ptr<Call> call) {
      auto& args = const_cast<json&>(call->args());
      auto accountId = requireString(args, "accountId");
      auto password = takeSecret(args, "password");
      auto& c = holder(*call).client();
      // The policy is known only for the account that is unlocked now. For another account, or
      // while locked, this check is passed over, and unlockWithBio applies the policy after the
      // next unlock. Throwing here comes before the keyring operation is created, so no system
      // prompt appears.
      if (c.unlocked() && c.accountId() == accountId && !client::bioAllowedBy(c.me()))
        throw std::runtime_error(client::bioForbiddenMessage(familyOf(c.me())));
      auto rules = quickUnlock(call->session());
      settle(call, keeping(rules, rules->enable(std::move(accountId), std::move(password))));
    });

AsyncCommand disableBioUnlock(
    {.name = "disableBioUnlock",
     .summary = "Turns quick unlock off for the account and removes its keyring entry (a failed removal still "
                "turns it off).",
     .args = "{ accountId: string }",
     .result = "null"},
    [](std::shared_ptr<Call> call) {
      auto rules = quickUnlock(call->session());
      // Neither an unlocked vault nor the policy is asked for here, so turning quick unlock off
      // works from the lock screen too.
      settle(call, keeping(rules, rules->disable(requireString(call->args(), "accountId"))));
    });

AsyncCommand refreshBioSecret(
    {.name = "refreshBioSecret",
     .summary = "After a master password change here: stores the new password when quick unlock is on, or turns "
                "it off when that fails.",
     .args = "{ accountId: string; password: string }",
     .result = "null"},
    [](std::shared_ptr<Call> call) {
      auto& args = const_cast<json&>(call->args());
      auto accountId = requireString(args, "accountId");
      auto password = takeSecret(args, "password");
      auto rules = quickUnlock(call->session());
      settle(call, keeping(rules, rules->refresh(std::move(accountId), std::move(password))));
    });

AsyncCommand loadBioSecret(
    {.name = "loadBioSecret",
     .summary = "The stored master password after the system prompt, or null when the prompt was dismissed or "
                "there is no desktop host. A missing keyring entry turns quick unlock off.",
     .args = "{ accountId: string; kind: string }",
     .result = "string | null",
     .errors = {"{kind} unlock was turned off because it's no longer set up on this computer. …",
                "{kind} didn’t work. Unlock with your master password."}},
    [](std::shared_ptr<Call> call) {
      auto rules = quickUnlock(call->session());
      settle(call,
             keeping(rules, rules->loadSecret(requireString(call->args(), "accountId"),
                                              zqr::bridge::optionalString(call->args(), "kind").value_or(""))),
             [](std::optional<zqr::SecretString> secret) -> json {
               if (!secret) return nullptr;
               // JSON cannot hold a SecretString, so the text is copied into an ordinary string.
               // Callers that just want to unlock should use unlockWithBio, which does not hand
               // the password out.
               return std::string(secret->view());
             });
    });

AsyncCommand unlockWithBio(
    {.name = "unlockWithBio",
     .summary = "Unlocks a remembered account with the stored master password after the system prompt, without "
                "the password leaving the core; false when the prompt was dismissed. A password the service "
                "refuses (changed on another device) turns quick unlock off.",
     .args = "{ accountId: string; kind: string }",
     .result = "boolean",
     .errors = {"Your master password changed on another device, so {kind} unlock was turned off. …",
                "{kind} didn’t work. Unlock with your master password.", "NeedsDeviceCode", "ApiError"}},
    [](std::shared_ptr<Call> call) {
      auto accountId = requireString(call->args(), "accountId");
      auto kind = zqr::bridge::optionalString(call->args(), "kind").value_or("");
      // A shared pointer instead of a reference, because the work goes on after this handler
      // returns and the holder may have a new client by then.
      auto c = holder(*call).ptr();
      std::optional<client::RememberedAccount> account;
      for (auto& a : c->accounts()) {
        // Copied, so that the account stays valid after the loop whatever accounts() returned.
        if (a.accountId == accountId) account = a;
      }
      // Refused before the rules object is even made, so an unknown account does not bring up a
      // system prompt.
      if (!account) throw zqr::bridge::badArguments("This account is not remembered on this device.");
      auto rules = quickUnlock(call->session());
      client::QuickUnlock::Unlocker unlockWith = [c, account = *account](zqr::SecretString password) {
        return c->unlock(account, std::move(password));
      };
      // The lambda captures nothing on purpose. Its object is gone at the end of this statement,
      // and captures would go with it while the coroutine is still waiting; parameters are moved
      // or copied into the coroutine's own frame instead.
      auto task = [](std::shared_ptr<client::QuickUnlock> rules, std::shared_ptr<client::VaultClient> c,
                     std::string accountId, std::string kind,
                     client::QuickUnlock::Unlocker unlockWith) -> asio::awaitable<bool> {
        // The account id is not moved here because disable() may need it below.
        bool unlocked = co_await rules->unlock(accountId, kind, std::move(unlockWith));
        // An organisation that forbids it turns it off as soon as its policy is known.
        if (unlocked && !client::bioAllowedBy(c->me())) co_await rules->disable(accountId);
        // Still true when the policy has just turned quick unlock off: the vault is open, and the
        // change counts from the next unlock.
        co_return unlocked;
      }(rules, c, accountId, kind, std::move(unlockWith));
      settle(call, std::move(task), [](bool unlocked) -> json { return unlocked; });
    });

}  // namespace
