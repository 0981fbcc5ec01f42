// Account recovery as core commands: an administrator starts one for a member and gets the
// one-time code; the member, signed out, completes it with a new master password.
#include "bridge/client_holder.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::holder;
using zqr::bridge::requireString;
using zqr::bridge::settle;
using zqr::bridge::takeSecret;
namespace client = zqr::client;

// Runs on the administrator's unlocked client, while recoverAccount below runs on a signed-out
// one. The code is the link between the two: this call's answer is what the member later passes as
// `code`.
AsyncCommand startRecovery(
    {.name = "startRecovery",
     .summary = "Administrators: re-wraps a member's key set under a new one-time recovery code, answered here "
                "only, for handing to the member.",
     .args = "{ accountId: string }",
     .result = "{ code: string }",
     .errors = {"ApiError", "locked", "This device doesn’t have the team recovery key yet. Try again in a minute."}},
    [](std::shared_ptr<Call> call) {
      auto c = zqr::bridge::unlockedClient(call->session());
      // JSON cannot hold a SecretString, so the converter copies its text into a plain string once
      // the task has produced the code.
      settle(call, c->startRecovery(requireString(call->args(), "accountId")),
             [](zqr::crypto::SecretString code) { return json{{"code", std::string(code.view())}}; });
    });

AsyncCommand recoverAccount(
    {.name = "recoverAccount",
     .summary = "Signed out: completes a recovery with the code and a new master password, signs in, and answers "
                "the new account key for the Recovery Kit.",
     .args = "{ email: string; code: string; password: string }",
     .result = "{ accountKey: string }",
     .errors = {"ApiError", "That recovery code isn’t right. Check it with the person who gave it to you."}},
    [](std::shared_ptr<Call> call) {
      // Call keeps its arguments in a non-const member, so casting the const away is well defined.
      // takeSecret needs the mutable object to overwrite the secrets in place.
      auto& args = const_cast<json&>(call->args());
      client::RecoverInput in;
      in.email = requireString(args, "email");
      in.code = takeSecret(args, "code");
      in.password = takeSecret(args, "password");
      // Uses the holder's client directly instead of unlockedClient, because the member has no
      // unlocked account at this point.
      settle(call, holder(*call).client().recoverAccount(std::move(in)),
             [](client::SignUpResult r) { return json{{"accountKey", std::string(r.accountKey.view())}}; });
    });

}  // namespace
