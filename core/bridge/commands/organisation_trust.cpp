// The keys this device trusts: the organisation's root (its owner's keys, pinned when the person
// joined) with the fingerprint people compare, and the warnings about keys that no longer chain
// to it. The UI shows the fingerprint at joining, on the pending screen, in Settings and in the
// admin console, and the warnings wherever the person they name appears.
#include "bridge/client_holder.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::CoreSession;
using zqr::bridge::settle;
using zqr::bridge::SyncCommand;
using zqr::bridge::TypeRegistration;
using zqr::bridge::unlockedClient;

TypeRegistration trustWarningType({
    .name = "TrustWarning",
    .ts = "{ kind: 'root' | 'admin' | 'member' | 'recovery' | 'vaultKey'; accountId: string; name: string; "
          "message: string }",
});
TypeRegistration trustStateType({
    .name = "TrustState",
    .ts = "{ pinned: boolean; root?: { accountId: string; name: string; fingerprint: string }; "
          "warnings: TrustWarning[] }",
});

SyncCommand trustState(
    {.name = "trustState",
     .summary = "The organisation's root this device pinned (its owner's name and key fingerprint, in the form of "
                "the confirm dialog's fingerprint) and the trust warnings: a changed root or administrator, a "
                "member whose keys did not verify, an unsigned recovery key, a vault key from an untrusted sender. "
                "Each warning's message is a finished sentence naming the person.",
     .result = "TrustState",
     .errors = {"locked"}},
    [](const json&, CoreSession& s) -> json { return unlockedClient(s)->trustState(); });

AsyncCommand acceptOrganisationRoot(
    {.name = "acceptOrganisationRoot",
     .summary = "After the person compared the owner's new fingerprint with the owner: pins the organisation's root "
                "as the service shows it now, and works out the trusted administrators again.",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->acceptOrganisationRoot());
    });

}  // namespace
