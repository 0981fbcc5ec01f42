// The organisation: its record, activity and reports, name and logo, invitations, members
// (confirming their keys with the administrator's signature, suspending, roles, removal),
// groups, policies and Travel Mode. Every change to who may use what runs the key work after it,
// so keys reach new people and vaults that lost someone get new keys before the call returns.
#include "client/policies.hpp"
#include "client/vault_client.hpp"
#include "crypto/unicode_text.hpp"

namespace zqr::client {
namespace {

// Thrown by confirmMember when the record names no account or lacks either public key, since there
// is then nothing to sign.
constexpr const char* kNoAccountYet = "This person hasn’t created an account yet.";

// Answers a reference into `me`, or one to a static empty object when there is no team, so callers
// can read fields without checking first. The reference is good only while that record stays in
// place: don't hold it across setMe or a co_await.
const Json& teamOf(const Json& me) {
  static const Json none = Json::object();
  if (!me.is_object()) return none;
  auto it = me.find("team");
  return it != me.end() && it->is_object() ? *it : none;
}

// An absent field, a null and a value of another type all come back as an empty string, so callers
// need only test for empty.
std::string text(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Task<void> VaultClient::reloadMe() {
  // Holding a shared pointer to itself keeps the client alive while the coroutine is suspended,
  // even if its last outside owner lets go. The other coroutines here do the same.
  auto self = shared_from_this();
  Json fresh = co_await api_->me();
  // The client may have been locked while the request was under way. Without this check a late
  // answer would put the account record back into a locked client.
  if (!keys_ || !fresh.is_object()) co_return;
  setMe(std::move(fresh));
  remember();
  if (onTeamChanged) onTeamChanged();
  emit();
}

// Call this only after the service has accepted the change, because the key work follows from it.
// If the key work throws, the caller gets the error and onTeamChanged is not called, although the
// change itself stands.
Task<void> VaultClient::afterMembershipChange() {
  auto self = shared_from_this();
  co_await processKeyWork();
  if (onTeamChanged) onTeamChanged();
}

Task<Json> VaultClient::team() {
  auto self = shared_from_this();
  requireKeys();
  Json record = co_await api_->team();
  // The fingerprint both sides compare before a confirmation, made here so every screen shows
  // the same text for the keys it is about to sign.
  if (record.is_object() && record.contains("members") && record["members"].is_array()) {
    for (auto& member : record["members"]) {
      // Members without published keys are passed over and get no `fingerprint`. Asking contains
      // first also matters because operator[] on a mutable object would insert a null
      // `publicKeys`.
      if (!member.is_object() || !member.contains("publicKeys") || !member["publicKeys"].is_object()) continue;
      crypto::PublicKeys keys{text(member["publicKeys"], "box"), text(member["publicKeys"], "sign")};
      if (!keys.box.empty() && !keys.sign.empty()) member["fingerprint"] = crypto::keyFingerprint(keys);
    }
  }
  co_return record;
}

// Screens can loop over the result directly: an answer without an `activity` array becomes an
// empty array.
Task<Json> VaultClient::teamActivity() {
  auto self = shared_from_this();
  requireKeys();
  Json answer = co_await api_->teamActivity();
  if (answer.is_object() && answer.contains("activity") && answer["activity"].is_array()) co_return answer["activity"];
  co_return Json::array();
}

Task<Json> VaultClient::teamEvents(std::string since) {
  auto self = shared_from_this();
  requireKeys();
  auto text = co_await api_->teamEvents(std::move(since));
  Json entries = Json::array();
  if (!text) co_return entries;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    if (end > start) {
      Json entry = Json::parse(text->substr(start, end - start), nullptr, false);
      if (entry.is_object()) entries.push_back(std::move(entry));
    }
    start = end + 1;
  }
  co_return entries;
}

Task<Json> VaultClient::teamReports() {
  auto self = shared_from_this();
  requireKeys();
  co_return co_await api_->teamReports();
}

Task<void> VaultClient::renameTeam(std::string name) {
  auto self = shared_from_this();
  requireKeys();
  Json body = Json::object();
  body["name"] = std::move(name);
  co_await api_->patchTeam(std::move(body));
  co_await reloadMe();
}

Task<void> VaultClient::setTeamLogo(std::optional<std::string> logo) {
  auto self = shared_from_this();
  requireKeys();
  Json body = Json::object();
  // No logo is sent as an explicit null rather than by leaving the member out, so the request
  // still says that the logo is to change.
  body["logo"] = logo ? Json(*logo) : Json(nullptr);
  co_await api_->patchTeam(std::move(body));
  co_await reloadMe();
}

// The address loses its surrounding spaces before it is sent. No key work runs here, unlike after
// confirmMember.
Task<Json> VaultClient::invite(std::string email, std::string role) {
  auto self = shared_from_this();
  requireKeys();
  Json result = co_await api_->invite(std::string(crypto::trimWhitespace(email)), std::move(role));
  if (onTeamChanged) onTeamChanged();
  co_return result;
}

Task<void> VaultClient::confirmMember(Json member) {
  auto self = shared_from_this();
  requireKeys();
  const std::string account = text(member, "accountId");
  const Json& published = member.is_object() && member.contains("publicKeys") ? member["publicKeys"] : Json();
  const std::string box = text(published, "box");
  const std::string sign = text(published, "sign");
  if (account.empty() || box.empty() || sign.empty()) throw std::runtime_error(kNoAccountYet);
  const std::string message = crypto::keySignatureMessage(text(teamOf(me_), "id"), account, box, sign);
  std::string keySig = crypto::signDetached(
      ByteView(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), keys_->signSk);
  // The owner vouches for an administrator's role as well as their keys.
  Json extra = Json::object();
  if (text(member, "role") == "admin" && isRoot())
    extra = roleStatement(text(teamOf(me_), "id"), account, {box, sign}, "admin",
                          member.value("roleVersion", std::int64_t{0}) + 1);
  co_await api_->confirmMember(account, std::move(keySig), std::move(extra));
  co_await afterMembershipChange();
}

Task<void> VaultClient::suspendMember(std::string accountId) {
  auto self = shared_from_this();
  requireKeys();
  co_await api_->suspendMember(std::move(accountId));
  co_await afterMembershipChange();
}

Task<void> VaultClient::reactivateMember(std::string accountId) {
  auto self = shared_from_this();
  requireKeys();
  co_await api_->reactivateMember(std::move(accountId));
  co_await afterMembershipChange();
}

Task<void> VaultClient::setRole(std::string memberId, std::string role) {
  auto self = shared_from_this();
  requireKeys();
  Json extra = Json::object();
  if (!trustReady_) co_await refreshTrust();
  if (isRoot() && memberId.find('@') == std::string::npos) {
    // The owner signs the new role, so members' clients trust an administrator only on the
    // owner's word, never on the service's.
    Json record = co_await api_->team();
    if (!keys_) co_return;
    if (record.is_object() && record.contains("members") && record["members"].is_array())
      for (const auto& m : record["members"]) {
        if (text(m, "accountId") != memberId || !m.contains("publicKeys")) continue;
        // Only keys that already chain to this owner get a role: a statement over keys the
        // service swapped in would hand them the organisation.
        auto keys = vouchedKeys(m, text(teamOf(me_), "id"));
        if (keys)
          extra = roleStatement(text(teamOf(me_), "id"), memberId, *keys, role,
                                m.value("roleVersion", std::int64_t{0}) + 1);
      }
  }
  co_await api_->setMemberRole(std::move(memberId), std::move(role), std::move(extra));
  co_await afterMembershipChange();
}

Task<void> VaultClient::removeMember(std::string memberId) {
  auto self = shared_from_this();
  requireKeys();
  co_await api_->removeMember(std::move(memberId));
  co_await afterMembershipChange();
}

// With a `groupId` the existing group is updated; without one a new group is made. Both paths end
// in key work, since a group's members may gain or lose vaults.
Task<void> VaultClient::saveGroup(std::optional<std::string> groupId, std::string name,
                                  std::vector<std::string> memberIds) {
  auto self = shared_from_this();
  requireKeys();
  if (groupId) co_await api_->updateGroup(*groupId, std::move(name), std::move(memberIds));
  else co_await api_->createGroup(std::move(name), std::move(memberIds));
  co_await afterMembershipChange();
}

Task<void> VaultClient::deleteGroup(std::string groupId) {
  auto self = shared_from_this();
  requireKeys();
  co_await api_->deleteGroup(std::move(groupId));
  co_await afterMembershipChange();
}

Json VaultClient::policies() const { return effectivePolicies(me_); }

Task<void> VaultClient::savePolicies(Json policies) {
  auto self = shared_from_this();
  requireKeys();
  // A policy set with a problem is refused here, before any request, and the text of the problem
  // becomes the error.
  if (auto problem = policyProblem(policies)) throw std::runtime_error(*problem);
  co_await api_->putPolicies(std::move(policies));
  // Reading the account again brings the saved policies into me_, which is where policies() takes
  // them from.
  co_await reloadMe();
}

void VaultClient::dropTravelUnsafe() {
  if (!teamOf(me_).value("travel", false)) return;
  std::vector<std::string> unsafe;
  for (const auto& [id, v] : vaults_)
    if (!v.travelSafe) unsafe.push_back(id);
  for (const auto& id : unsafe) dropVault(id);
  if (!unsafe.empty()) saveReplica();  // they leave the offline replica too
}

Task<void> VaultClient::setTravel(bool on) {
  auto self = shared_from_this();
  requireKeys();
  Json fresh = co_await api_->setTravel(on);
  if (!keys_) co_return;
  // An answer with an `account` is taken as the whole record and replaces me_. Otherwise only the
  // flag is changed, and it must be in place before dropTravelUnsafe reads it.
  if (fresh.is_object() && fresh.contains("account")) {
    setMe(std::move(fresh));
  } else if (me_.is_object() && me_.contains("team") && me_["team"].is_object()) {
    me_["team"]["travel"] = on;
  }
  // Vaults that are not safe for travel leave the device at once, keys and items with them; turning
  // Travel Mode off brings them back with the next load.
  dropTravelUnsafe();
  // Subscribers hear of the dropped vaults now, without waiting for the load that follows.
  emit();
  co_await loadVaults();
  if (onTeamChanged) onTeamChanged();
}

Task<void> VaultClient::setMemberTravel(std::string accountId, bool on) {
  auto self = shared_from_this();
  requireKeys();
  co_await api_->setMemberTravel(std::move(accountId), on);
  if (onTeamChanged) onTeamChanged();
}

// A missing status counts as active, but a role alone is not enough: an admin whose status is
// "suspended" gets false, and so does anyone without a session.
bool VaultClient::isAdmin() const {
  if (!api_->session || !me_.is_object()) return false;
  const Json& t = teamOf(me_);
  const std::string role = text(t, "role");
  const std::string status = text(t, "status");
  return (role == "owner" || role == "admin") && (status.empty() || status == "active");
}

std::string VaultClient::memberStatus() const {
  const std::string status = text(teamOf(me_), "status");
  return status.empty() ? "active" : status;
}

// Needs no keys, because an invited person looks at the invitation before having an account.
Task<Json> VaultClient::invitation(std::string token) {
  auto self = shared_from_this();
  co_return co_await api_->invitation(std::move(token));
}

Task<void> VaultClient::joinOrganisation(std::string token, std::optional<std::string> leave) {
  auto self = shared_from_this();
  requireKeys();
  Json fresh = co_await api_->acceptInvitation(std::move(token), std::move(leave));
  if (!keys_) co_return;
  // Another organisation: nothing the old one vouched for counts, and its root gives way to the
  // new one's, pinned when the vault list is read next.
  trustReady_ = false;
  vouchers_.clear();
  directory_.clear();
  trustWarnings_.clear();
  if (fresh.is_object()) setMe(std::move(fresh));
  remember();
  co_await loadVaults();
  if (!keys_) co_return;
  if (onTeamChanged) onTeamChanged();
  emit();
}

Task<Json> VaultClient::identityProvider() {
  auto self = shared_from_this();
  Json answer = co_await api_->identityProvider();
  const bool configured = answer.is_object() && answer.value("configured", false);
  // Trailing slashes go first, so a base ending in "//" still gives a single slash before "v1".
  // When no provider is configured, startUrl is empty.
  std::string base = opts_.apiBase;
  while (!base.empty() && base.back() == '/') base.pop_back();
  co_return Json{{"configured", configured}, {"startUrl", configured ? base + "/v1/idp/start" : ""}};
}

}  // namespace zqr::client
