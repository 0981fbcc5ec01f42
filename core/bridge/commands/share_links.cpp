// Share links: create one for a held item (the answer carries the whole link, secret
// included, for the dialog to show once), list the account's links, turn one off.
#include "bridge/client_holder.hpp"
#include "client/share_links.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::settle;
using zqr::bridge::unlockedClient;
namespace client = zqr::client;

// `maxViews` is optional in an entry, matching the optional argument of createShareLink.
zqr::bridge::TypeRegistration shareLinkType({
    .name = "ShareLinkEntry",
    .ts = "{ id: string; itemId: string; createdBy: { id?: string; name: string }; active: boolean; "
          "expiresAt: string; maxViews?: number; views: number; locked: boolean }",
});

// Keeps "not given" apart from a wrong type: a missing key or null gives nullopt, while 1.5 or "3"
// is refused rather than rounded or converted. The number itself is passed on as it is.
std::optional<std::int64_t> optionalCount(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) throw zqr::bridge::badArguments(std::string(key) + " must be a whole number");
  return it->get<std::int64_t>();
}

// The arguments are turned into options first, then the client makes the link. The secret comes
// back from the client, and the full link is put together here on the device from it.
AsyncCommand createShareLink(
    {.name = "createShareLink",
     .summary = "Encrypts a reduced copy of a held item (no one-time password secret, no attachments) under a "
                "key made from a new random secret and, when given, the recipient's e-mail, and stores it as a "
                "link that expires after `hours`. Answers the link id, the secret, the expiry and the link "
                "address; the secret is never sent to the service.",
     .args = "{ itemId: string; hours: number; maxViews?: number; email?: string }",
     .result = "{ id: string; secret: string; expiresAt: string; link: string }",
     .errors = {"Item not found", "ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      const auto& args = call->args();
      client::ShareLinkOptions options;
      auto hours = optionalCount(args, "hours");
      // optionalCount lets a missing value through, so the required argument is checked here;
      // dereferencing the empty optional below would be undefined.
      if (!hours) throw zqr::bridge::badArguments("Missing number argument: hours");
      options.hours = *hours;
      // Left unset when not given, so the client can tell "no number" from a number.
      options.maxViews = optionalCount(args, "maxViews");
      // A missing e-mail becomes an empty text, so the options don't tell the two apart.
      options.email = zqr::bridge::optionalString(args, "email").value_or("");
      auto c = unlockedClient(call->session());
      // Copied because the answer is built later, after this handler has returned and its local
      // `c` is gone; the lambda therefore captures the text by value.
      const std::string apiBase = c->opts().apiBase;
      settle(call, c->createShareLink(zqr::bridge::requireString(args, "itemId"), std::move(options)),
             [apiBase](client::CreatedShareLink created) {
               json out = json::object();
               out["id"] = created.id;
               // The view is copied into a plain string for the answer, since `created` and its
               // secret end with this lambda. From here on the secret is ordinary text in the
               // JSON, so the answer shouldn't be logged or stored.
               out["secret"] = std::string(created.secret.view());
               out["expiresAt"] = created.expiresAt;
               out["link"] = client::shareLinkText(apiBase, created.id, created.secret.view());
               return out;
             });
    });

// The list goes out as the client gives it; no sorting or filtering happens here, so the order
// described below comes from the client or the service.
AsyncCommand shares({.name = "shares",
                     .summary = "The account's share links, newest first; for an administrator also everyone "
                                "else's in the organisation.",
                     .result = "ShareLinkEntry[]",
                     .errors = {"ApiError", "locked"}},
                    [](std::shared_ptr<Call> call) {
                      auto c = unlockedClient(call->session());
                      settle(call, c->shares(), [](json list) { return list; });
                    });

// No result function is given to settle, so the caller learns of success from the call resolving.
// The id is the one that createShareLink and `shares` answer with.
AsyncCommand revokeShare({.name = "revokeShare",
                          .summary = "Turns a share link off; it stops working at once.",
                          .args = "{ id: string }",
                          .errors = {"ApiError", "locked", "bad_arguments"}},
                         [](std::shared_ptr<Call> call) {
                           auto c = unlockedClient(call->session());
                           settle(call, c->revokeShare(zqr::bridge::requireString(call->args(), "id")));
                         });

}  // namespace
