#pragma once
// The transport to the service: bearer token, idempotency keys, time limit, one shared token
// renewal, and every failure turned into ApiError. One method per service route.
//
// Lives on the core thread. Create it with std::make_shared: a renewal in flight keeps the
// client alive until it ends.
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/api_error.hpp"
#include "api/session.hpp"
#include "runtime/http.hpp"
#include "runtime/shared.hpp"

namespace zqr::api {

using Json = nlohmann::json;
template <class T>
using Task = asio::awaitable<T>;

struct ReqOptions {
  bool auth = true;
  std::optional<std::string> idem;  // idempotency key to use instead of a fresh one
  int timeoutMs = 60000;
  bool retry = true;                // false on the single repeat after a renewal
};

// What a file transfer returned: bytes for an octet stream, else the parsed JSON body.
struct BinResult {
  bool isBytes = false;
  std::string bytes;
  Json body;
};

struct SiteIcon {
  std::string contentType;  // "image/..."
  std::string bytes;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

class ApiClient : public std::enable_shared_from_this<ApiClient> {
 public:
  // `base` without a trailing "/" (one is dropped if given).
  explicit ApiClient(std::string base, runtime::FetchFn fetchImpl = runtime::curlFetch);

  std::string base;
  runtime::FetchFn fetchImpl;
  std::optional<Session> session;
  std::function<void()> onSessionLost;
  std::function<void(const Session&)> onRefresh;
  // Set while the client runs from its offline replica without a session: a request that needs
  // one fails at once with "offline" instead of reaching a service that would refuse it.
  bool offline = false;

  // One JSON request. Returns the parsed body, or null for 204.
  Task<Json> req(std::string method, std::string path, std::optional<Json> body = std::nullopt,
                 ReqOptions opts = {});
  // The same request, answering the body's text unparsed (nullopt for 204), for answers large
  // enough that the caller reads them its own way (a full sync).
  Task<std::optional<std::string>> reqText(std::string method, std::string path, ReqOptions opts = {});
  // Renews the session; every concurrent caller shares one renewal. Never throws.
  Task<bool> refresh();
  // File transfer: bytes go out as base64 text; no idempotency key and no time limit.
  Task<BinResult> bin(std::string method, std::string path, std::optional<std::string> bytes = std::nullopt,
                      Headers extra = {}, bool allowRenewal = true);
  // A website icon, or nullopt; never throws.
  Task<std::optional<SiteIcon>> siteIcon(std::string host, bool allowRenewal = true);

  // ---- Sign-up, sign-in and session
  Task<Json> registerAccount(Json body);
  // A client that can open its offline replica asks with a short time limit (it has a fall-back).
  Task<Json> srpInit(std::string email, int timeoutMs = 60000);
  Task<Json> srpVerify(Json body);
  Task<Json> deviceVerify(Json body);
  // Mails a new code for a pending device confirmation ({pendingId, device}).
  Task<void> deviceResend(Json body);
  Task<void> logout();
  Task<Json> invitation(std::string token);
  // Accepts an invitation with the signed-in account; `leave` names the organisation it leaves.
  Task<Json> acceptInvitation(std::string token, std::optional<std::string> leave);
  Task<Json> identityProvider();

  // ---- Account
  Task<Json> me();
  Task<Json> updateMe(std::string name);
  Task<Json> putKeys(Json body);
  Task<void> sendVerifyEmail();
  Task<Json> verifyEmail(std::string code);
  Task<void> startEmailChange(std::string email);
  Task<Json> changeEmail(Json body);
  Task<Json> startClose();
  Task<void> closeAccount(std::string code);
  Task<Json> devices();
  Task<void> removeDevice(std::string deviceId);
  Task<Json> activity();
  Task<Json> getPrefs();
  Task<void> putPrefs(Json encBlob);
  Task<Json> setTravel(bool on);
  Task<void> putEscrow(Json body);

  // ---- Vaults and items
  Task<Json> vaults();
  Task<void> createVault(Json body);
  Task<void> patchVault(std::string vaultId, Json body);
  Task<void> deleteVault(std::string vaultId);
  Task<Json> vaultItems(std::string vaultId, std::int64_t since);
  // The same answer as text: {items, revision} as the service wrote it. With a `limit` (above 0)
  // a service that pages answers at most that many records and says whether `more` follow.
  // Without `overviews` the service is asked to leave each record's `encOverview` out (one that
  // does not know the request sends it anyway).
  Task<std::optional<std::string>> vaultItemsText(std::string vaultId, std::int64_t since, std::int64_t limit = 0,
                                                  bool overviews = true);
  Task<Json> createItem(std::string vaultId, Json record, ReqOptions opts = {});
  Task<Json> updateItem(std::string itemId, Json record, ReqOptions opts = {});
  Task<void> deleteItem(std::string itemId, ReqOptions opts = {});
  Task<Json> itemVersions(std::string itemId);
  Task<Json> vaultAccess(std::string vaultId);
  Task<void> setVaultAccess(std::string vaultId, Json grants);
  Task<void> shareVault(std::string vaultId, Json grants);
  Task<Json> vaultMembers(std::string vaultId);
  Task<void> addVaultKeys(std::string vaultId, Json body);
  Task<void> rotateVault(std::string vaultId, Json body);
  Task<Json> keyWork();
  Task<void> deleteTeamVault(std::string vaultId);

  // ---- Files
  Task<void> uploadFile(std::string itemId, std::string vaultId, std::string fileId, std::string encrypted);
  Task<BinResult> downloadFile(std::string fileId);
  Task<void> deleteFile(std::string fileId);
  Task<void> moveFiles(std::vector<std::string> fileIds, std::string vaultId, std::string itemId,
                       ReqOptions opts = {});

  // ---- Share links
  Task<Json> createShare(Json body);
  Task<Json> shares();
  Task<void> deleteShare(std::string shareId);
  Task<Json> publicShare(std::string shareId);
  Task<void> shareCode(std::string shareId, std::string email);
  Task<Json> shareVerify(std::string shareId, std::string email, std::string code);

  // ---- Recovery
  Task<Json> teamRecovery();
  Task<void> putTeamRecovery(Json body);
  Task<Json> memberEscrow(std::string accountId);
  Task<void> memberRecovery(std::string accountId, Json body);
  Task<Json> recoveryLookup(std::string email);
  Task<Json> recoveryComplete(Json body);

  // ---- Organisation
  Task<Json> team();
  Task<void> patchTeam(Json body);
  Task<Json> invite(std::string email, std::string role);
  // `extra` carries the owner's signed role statement ({roleSig, roleVersion}) when there is one.
  Task<void> confirmMember(std::string accountId, std::string keySig, Json extra = Json::object());
  Task<void> suspendMember(std::string accountId);
  Task<void> reactivateMember(std::string accountId);
  Task<void> setMemberRole(std::string memberId, std::string role, Json extra = Json::object());
  Task<void> removeMember(std::string memberId);
  Task<void> setMemberTravel(std::string accountId, bool on);
  Task<void> createGroup(std::string name, std::vector<std::string> memberIds);
  Task<void> updateGroup(std::string groupId, std::string name, std::vector<std::string> memberIds);
  Task<void> deleteGroup(std::string groupId);
  Task<void> putPolicies(Json policies);
  Task<Json> teamReports();
  Task<Json> teamActivity();
  // One page of the organisation's log for audit tools: newline-delimited JSON entries after
  // the cursor `since` (empty: from the first), each with its own `cursor`.
  Task<std::optional<std::string>> teamEvents(std::string since, int limit = 0);

  // ---- Other
  Task<Json> breachRange(std::string prefix);

 private:
  Task<Json> send(std::string method, std::string path, std::optional<Json> body, ReqOptions opts);
  Task<std::optional<std::string>> sendText(std::string method, std::string path, std::optional<Json> body,
                                            ReqOptions opts);
  runtime::HttpRequest baseRequest(const std::string& method, const std::string& path) const;
  void loseSession();
  // Throws ApiError "insecure_address" before anything is sent to a plain-http remote address.
  void requireSafeAddress() const;

  runtime::Shared<bool> refreshing_;
};

}  // namespace zqr::api
