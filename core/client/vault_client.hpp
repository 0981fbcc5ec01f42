#pragma once
// VaultClient: everything the client knows about one signed-in account (session, account
// record, key set, decrypted vaults and items, preferences) and every operation on it.
//
// Lives on the core thread; create with VaultClient::create. Background work (polling,
// syncs) holds a reference, so the object stays valid until that work has stopped. Lock
// wipes every key and decrypted item; front ends then drop the object and make a fresh one.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "api/api_client.hpp"
#include "client/store.hpp"
#include "client/types.hpp"
#include "client/vault_tree.hpp"
#include "crypto/key_set.hpp"
#include "items/health_report.hpp"
#include "runtime/shared.hpp"

namespace zqr::client {

template <class T>
using Task = asio::awaitable<T>;

struct KdfLimits {
  std::uint64_t opslimit = 0;
  std::uint64_t memlimit = 0;
};

struct ClientOptions {
  std::string apiBase;
  std::shared_ptr<Store> store;  // defaults to a MemoryStore
  std::string deviceName = "Zentrovale Vault for Linux";
  std::string platform = "linux";
  std::string realtime = "poll";
  runtime::FetchFn fetchImpl;         // defaults to libcurl
  std::optional<KdfLimits> kdf;       // replaces the standard Argon2id set for new derivations
  std::optional<int> pollMs;          // visible polling interval (1500 ms)
  int hiddenPollMs = 30000;           // polling interval while the front end is hidden
  // Records asked for per request of an item sync; 0 asks for each vault's changes in one answer.
  // Pages bound the memory a first sync of a large vault needs for the answer's text.
  std::int64_t syncPage = 5000;
};

struct SignUpInput {
  std::string name;
  std::string email;
  SecretString password;
  std::string plan = "individual";
  std::string teamName;
  std::string inviteToken;
  std::string idpTicket;
};

struct SignInInput {
  std::string email;
  SecretString password;
  SecretString accountKey;
  std::string idpTicket;
};

struct SignUpResult {
  SecretString accountKey;  // formatted, for the Recovery Kit
};

struct RecoverInput {
  std::string email;
  SecretString code;      // the one-time recovery code from an administrator
  SecretString password;  // the new master password
};

struct SaveOptions {
  std::optional<std::string> idem;
};

struct MoveOptions {
  std::optional<std::string> idem;
  std::optional<std::string> newId;
};

struct ItemVersion {
  std::int64_t revision = 0;
  Json item;
  std::string at;
  std::string by;
};

// What `updateVault` changes; an unset field stays as it is. `parentId` holding nullopt moves
// the vault to the top level.
struct VaultChanges {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<bool> travelSafe;
  std::optional<std::optional<std::string>> parentId;
};

struct FileUpload {
  std::string name;
  std::string type;
  std::string bytes;
};

// A share link's choices: lifetime in hours, an optional view limit, and the recipient's
// e-mail (blank: anyone with the link).
struct ShareLinkOptions {
  std::int64_t hours = 168;
  std::optional<std::int64_t> maxViews;
  std::string email;
};

// A new link: its id, the secret for the fragment (URL-safe base64) and when it expires.
struct CreatedShareLink {
  std::string id;
  SecretString secret;
  std::string expiresAt;
};

class VaultClient : public std::enable_shared_from_this<VaultClient> {
 public:
  static std::shared_ptr<VaultClient> create(asio::any_io_executor ex, ClientOptions opts);
  ~VaultClient();
  VaultClient(const VaultClient&) = delete;
  VaultClient& operator=(const VaultClient&) = delete;

  // ---- State (read-only to front ends)
  const ClientOptions& opts() const { return opts_; }
  api::ApiClient& api() { return *api_; }
  const std::shared_ptr<api::ApiClient>& apiPtr() const { return api_; }
  const DeviceRecord& device() const { return device_; }
  const Json& me() const { return me_; }  // null until loaded
  bool unlocked() const { return keys_.has_value(); }
  const std::map<std::string, Vault>& vaults() const { return vaults_; }
  const std::unordered_map<std::string, ItemEntry>& items() const { return items_; }
  const Json& prefs() const { return prefs_; }
  std::uint64_t version() const { return version_; }
  std::string accountId() const;
  // Unlocked from the device's encrypted replica while the service cannot be reached; the client
  // signs in again by itself as soon as the service answers.
  bool offline() const { return offline_; }
  // When the replica was last written from a load or sync (milliseconds since the epoch), 0 if never.
  std::int64_t lastSync() const { return lastSync_; }
  // Item writes made while offline, waiting to be sent in order once the service answers.
  std::size_t pendingChanges() const { return pending_.size(); }
  // The account's replica on this device (removed with the account, by policy, or when the
  // service no longer knows this device).
  bool hasReplica(const std::string& accountId);
  void removeReplica(const std::string& accountId);
  // The unlocked key set's public half (its fingerprint is shown in Settings); nothing while locked.
  std::optional<crypto::PublicKeys> publicKeys() const;

  // ---- Change notification
  using Listener = std::function<void()>;
  std::function<void()> subscribe(Listener listener);  // returns the unsubscribe function
  void emit();

  // ---- Device identity and remembered accounts
  DeviceRecord useDeviceFor(const std::string& email);
  // Runs `action` with the device for `email`; after one "bad_device" refusal, makes and
  // stores a device record for that address alone and runs it once more.
  Task<void> withDevice(std::string email, std::function<Task<void>(DeviceRecord)> action);
  std::vector<RememberedAccount> accounts();
  void rememberAccount(const RememberedAccount& account);
  void forgetAccount(const std::string& accountId);
  void remember();  // refreshes the signed-in account's entry from `me`
  std::optional<SecretString> accountKey();

  // ---- Lifecycle
  Task<SignUpResult> signUp(SignUpInput input);
  Task<void> signIn(SignInInput input);  // may throw NeedsDeviceCode
  // With a sign-in ticket from the identity provider, the sign-in also links the account to it.
  // A refused unlock says the master password isn't right: the e-mail and account key are the
  // remembered ones, not typed (the service's `bad_credentials` code stays).
  Task<void> unlock(RememberedAccount account, SecretString password, std::string idpTicket = {});
  // Wipes the keys, signs out and then waits for the client's background work (key work,
  // recovery set-up, polling) to end, so none of it outlives the loop or the client it uses.
  Task<void> lock();
  Task<void> loadAll(bool fetchMe = true);

  // ---- Vaults and sync
  Task<void> loadVaults();
  Vault decryptVault(const Json& record, const Vault* previous);
  Task<void> syncVault(std::string vaultId, bool full = false);
  void applyItem(const Json& record, const Vault& vault);
  void connect();
  void setVisible(bool visible);  // the front end's visible/hidden state
  bool visible() const { return visible_; }

  // ---- Vaults and access (handing keys to others is the key work's job)
  Task<std::string> createVault(std::string name, std::string description,
                                std::optional<std::string> parentId = std::nullopt);
  Task<std::string> createSharedVault(std::string name, std::string description, Json grants,
                                      std::optional<std::string> parentId = std::nullopt);
  Task<void> updateVault(std::string vaultId, VaultChanges changes);
  Task<void> deleteVault(std::string vaultId);
  Task<void> deleteOrphanVault(std::string vaultId);  // a shared vault nobody holds the key of
  Task<Json> vaultAccess(std::string vaultId);         // the vault's grants
  Task<void> setVaultAccess(std::string vaultId, Json grants);
  Task<void> shareVault(std::string vaultId, Json grants);  // a private vault becomes shared

  // ---- Key work: handing vault keys to people waiting for them, replacing keys after someone
  // lost access. One run at a time; callers queue behind the running one and each runs once.
  Task<void> processKeyWork();
  // The box key to seal a vault key to, or nothing when the member's keys do not chain to a
  // pinned key (see vouchedKeys).
  std::optional<Bytes> boxKeyFor(const Json& member, const std::string& teamId) const;
  Task<void> shareWaitingKeys(std::string vaultId);
  Task<void> rotateVault(std::string vaultId);
  bool keyWorkRunning() const { return working_; }

  // ---- Trust (trust.cpp): the keys this client encrypts to, and accepts vault keys from, chain
  // to keys it pinned itself (its own, the organisation's root, administrators the root signed).
  // Reads the organisation's directory and works out the keys that vouch for others; pins the
  // root on first sight (at joining, or the first unlock after signed keys arrived).
  Task<void> refreshTrust(const Json* listing = nullptr);
  // {pinned, root: {accountId, name, fingerprint}, warnings: [{kind, accountId, name, message}]}
  Json trustState() const;
  // After the person compared the owner's new fingerprint: pins the root the directory shows now.
  Task<void> acceptOrganisationRoot();
  // The member's published keys when they chain to a pinned key (their own, a pinned one
  // unchanged, or signed by one of them in `keySig`); nothing otherwise.
  std::optional<crypto::PublicKeys> vouchedKeys(const Json& member, const std::string& teamId) const;
  bool isRoot() const;  // this account is its organisation's pinned root (the owner)
  std::int64_t pendingWork() const { return pendingWork_; }

  // ---- Organisation: members, groups, policies, Travel Mode
  Task<Json> team();
  Task<Json> teamActivity();
  // The organisation's log entries after the cursor `since` (empty: from the first), oldest
  // first, one page; each entry carries the `cursor` to go on from.
  Task<Json> teamEvents(std::string since);
  Task<Json> teamReports();
  Task<void> renameTeam(std::string name);
  Task<void> setTeamLogo(std::optional<std::string> logo);
  Task<Json> invite(std::string email, std::string role);
  Task<void> confirmMember(Json member);
  Task<void> suspendMember(std::string accountId);
  Task<void> reactivateMember(std::string accountId);
  Task<void> setRole(std::string memberId, std::string role);
  Task<void> removeMember(std::string memberId);
  Task<void> saveGroup(std::optional<std::string> groupId, std::string name, std::vector<std::string> memberIds);
  Task<void> deleteGroup(std::string groupId);
  Json policies() const;  // the defaults overlaid with the organisation's saved policies
  Task<void> savePolicies(Json policies);
  Task<void> setTravel(bool on);
  Task<void> setMemberTravel(std::string accountId, bool on);
  bool isAdmin() const;
  std::string memberStatus() const;
  // The invitation behind a link (no session needed): invitedBy, teamName, plan, role.
  Task<Json> invitation(std::string token);
  // Joins the invitation's organisation with this account, leaving the current one (`leave`: its
  // id, which a family or team must be named by); the person is pending there until confirmed.
  // Their own vaults come along; the new organisation's root is pinned as at joining.
  Task<void> joinOrganisation(std::string token, std::optional<std::string> leave);
  // Whether the service signs people in through an identity provider, and the address that
  // starts such a sign-in (no session needed).
  Task<Json> identityProvider();

  // ---- Views
  std::vector<const Vault*> vaultList() const;
  std::vector<const Vault*> visibleVaults() const;
  std::vector<VaultNode> vaultTree(std::optional<std::vector<const Vault*>> list = std::nullopt) const;
  std::vector<FlatNode> flatTree() const;
  std::optional<VaultNode> findNode(const std::string& vaultId) const;
  std::vector<std::string> vaultWithChildren(const std::string& vaultId) const;
  std::vector<FlatNode> parentOptions(std::optional<std::string> vaultId = std::nullopt) const;
  const Vault* primaryVault() const;
  std::vector<const ItemEntry*> allItems() const;
  std::vector<const ItemEntry*> visibleItems() const;
  int perms(const std::string& vaultId) const;
  bool can(const std::string& vaultId, std::string_view permission) const;
  std::optional<Json> activeCollection() const;
  bool inCollection(const std::string& vaultId) const;
  Task<void> setActiveCollection(std::optional<std::string> collectionId);

  // ---- Item writes
  Json encryptItem(const Json& item, const Vault& vault) const;
  Task<ItemEntry> saveItem(std::string vaultId, Json item, std::optional<std::int64_t> baseRevision = std::nullopt,
                           SaveOptions options = {});
  Json withPasswordHistory(const Json* previous, Json item) const;
  Task<void> deleteItem(std::string itemId, SaveOptions options = {});
  Task<ItemEntry> moveItem(std::string itemId, std::string targetVaultId, bool copy, MoveOptions options = {});
  Task<std::vector<ItemVersion>> itemVersions(std::string itemId);

  // ---- Attachments
  Task<Json> uploadAttachment(std::string vaultId, std::string itemId, FileUpload file);
  Task<SecretBytes> downloadAttachment(Json fileEntry);
  Task<void> deleteAttachment(std::string fileId);
  // A new attachment of `itemId` in `vaultId` with the same content as `fileEntry` (new id, new key).
  Task<Json> copyAttachment(std::string vaultId, std::string itemId, Json fileEntry);

  // ---- Security report and breach check (security_report.cpp)
  // Every held item in the item store's order: oldest first (`created`, then id).
  std::vector<const ItemEntry*> itemsInOrder() const;
  // The report over the held items, or over those of `vaultIds` only (the organisation's shared
  // vaults), with the counts of a breach check. Its issues point into the held items: read it
  // before the client changes again.
  items::HealthReport healthReport(const items::BreachCounts& breaches,
                                   const std::vector<std::string>* vaultIds = nullptr) const;
  // Breach counts for every held item that is not deleted (archived included): one range request
  // per digest prefix, one after another. Only the five-character prefixes leave the device.
  Task<items::BreachCounts> checkBreaches();

  // ---- Share links (share_links.cpp)
  Task<CreatedShareLink> createShareLink(std::string itemId, ShareLinkOptions options);
  Task<Json> shares();  // the caller's links; for an administrator, everyone's in the organisation
  Task<void> revokeShare(std::string shareId);

  // ---- Preferences and account utilities
  struct PrefsKey {
    SecretBytes key;
    std::string ad;
  };
  std::optional<PrefsKey> prefsKey() const;
  Task<void> loadPrefs(std::optional<Json> answer = std::nullopt);
  Task<void> savePrefs(Json prefs);
  Task<void> setAvatar(Json avatar);
  // The user's own item templates, kept in the preferences: `saveTemplate` replaces the template
  // with the same id or appends it; names are unique (trimmed, ignoring case).
  Task<Json> saveTemplate(Json tpl);
  Task<void> deleteTemplate(std::string templateId);
  void cacheAvatar(const Json& avatar);
  Task<void> rename(std::string name);
  Task<void> verifyEmail(std::string code);
  Task<void> resendVerification();
  Task<Json> devices();
  Task<void> removeDevice(std::string deviceId);
  Task<Json> activity();
  Task<std::optional<api::SiteIcon>> siteIcon(std::string host);

  // ---- Account recovery and credential changes
  // Administrators' upkeep of the organisation's recovery key pair (part of every key-work run).
  Task<void> recoveryTasks();
  // Deposits this member's escrow copy of the key set for the organisation's recovery key.
  Task<void> ensureEscrow();
  // An administrator re-wraps a member's key set under a new one-time code; answers the code.
  Task<SecretString> startRecovery(std::string memberAccountId);
  // Signed out: completes a recovery with the code and a new master password; answers the new
  // account key for the Recovery Kit.
  Task<SignUpResult> recoverAccount(RecoverInput input);
  // Checks the password locally against the account's key set; nothing is sent.
  bool checkMasterPassword(const SecretString& password);
  Task<void> changePassword(SecretString current, SecretString next);
  Task<void> startEmailChange(std::string email);
  Task<void> changeEmail(std::string email, std::string code, SecretString password);
  Task<Json> startClose();  // {leavesTeam?}
  Task<void> closeAccount(std::string code);

  // Background work that other features plug in: escrow deposits (started by the vault list
  // load) and the organisation's recovery-key work, done first in every key-work run (its
  // failure is logged and the run goes on). Unset, each does nothing.
  std::function<Task<void>(std::shared_ptr<VaultClient>)> escrowHook;
  std::function<Task<void>(std::shared_ptr<VaultClient>)> recoveryWorkHook;
  // Told when a key-work run starts and ends, and after a change to the organisation.
  std::function<void(bool running)> onKeyWork;
  std::function<void()> onTeamChanged;

 private:
  enum class KeyOrigin { signed_, legacy, untrusted };
  // Whether a vault record's wrapped key (opened as `key`) came from someone this client trusts.
  KeyOrigin wrappedKeyOrigin(const Json& record, ByteView key) const;
  Task<void> prepareTrust(const Json& listing);  // the pin and directory before a listing is opened
  // Reads the preferences if this session has not (opening the primary vault from `listing` when
  // it is not held yet); true once they are read.
  Task<bool> ensurePrefs(const Json* listing);
  Json trustPin() const;                         // the preferences' pin for the current organisation
  void warnTrust(const std::string& kind, const std::string& accountId, const std::string& name,
                 const std::string& message);
  void clearTrustWarnings(const std::string& kind);
  bool recoveryKeyTrusted(const std::string& teamId, std::int64_t version, const std::string& pub,
                          const std::string& signature) const;
  std::string signWrap(const std::string& vaultId, std::int64_t keyVersion, ByteView recipientBox,
                       const std::string& wrappedKey) const;
  // {roleSig, roleVersion}: the owner's signed statement of a member's role.
  Json roleStatement(const std::string& teamId, const std::string& memberId, const crypto::PublicKeys& keys,
                     const std::string& role, std::int64_t version) const;
  // {accountId, wrappedKey, wrapSig}: the vault key sealed to `box` and signed by this client.
  Json sealVaultKey(const std::string& vaultId, std::int64_t keyVersion, const std::string& accountId, const Bytes& box,
                    ByteView vaultKey) const;
  void warnUnverified(const Json& person);  // a trust warning naming someone whose keys did not chain
  Task<void> runKeyWork();
  Task<bool> rotateOnce(const std::string& vaultId);
  Task<void> afterMembershipChange();  // key work, then the team-changed notice
  Task<void> reloadMe();               // the account record again, remembered and announced
  void dropVault(const std::string& vaultId);  // the vault, its items and its bookkeeping
  void dropTravelUnsafe();             // in Travel Mode, vaults not safe for travel leave the device
  // Creates a vault of `kind` (the service's extra fields in `extra`) and adds it to the state.
  Task<std::string> addVault(std::string kind, std::string name, std::string description, Json extra,
                             std::optional<std::string> parentId);
  friend struct VaultClientTestAccess;  // tests that drive sync against a scripted service
  VaultClient(asio::any_io_executor ex, ClientOptions opts);

  DeviceRecord loadDefaultDevice();
  std::optional<DeviceRecord> storedDevice(const std::string& key) const;
  void requireKeys() const;
  void setMe(Json me);  // the account record, and the item tools' policy settings with it
  std::optional<RememberedAccount> rememberedFor(const std::string& accountId);
  Task<void> completeSignIn(Json session, SecretBytes auk, SecretString accountKey);
  // The credential proof {challengeId, A, M1} of a change, made against the current address and
  // password; `check` then verifies the service's M2.
  struct ChangeProof;
  Task<ChangeProof> proveCurrentPassword(const SecretString& password);
  // The new {kdf, srpSalt, srpVerifier, privBundle} for the unchanged key set.
  Json freshCredentials(const SecretString& password, ByteView accountKeySecret, const std::string& email,
                        const std::string& accountId, const crypto::KeySet& keys) const;
  Task<void> syncOnce(std::string vaultId, bool full);
  // Opens listing records (on both cores when many) and puts them into the held items in order,
  // and their text into the replica's records of the vault.
  void applyRecords(const Vault& vault, std::vector<Json>& records);
  // The same into `into` and `kept` (the replica read ahead of an unlock).
  void applyRecords(const Vault& vault, std::vector<Json>& records, std::unordered_map<std::string, ItemEntry>& into,
                    std::map<std::string, std::string>& kept);
  // ---- The offline replica (replica.cpp)
  Task<void> unlockOnline(RememberedAccount account, SecretString password, std::string idpTicket);
  // The unlock proper: online, or from the replica when the service can't be reached.
  Task<void> unlockWithReplica(RememberedAccount account, SecretString password, std::string idpTicket);
  Task<bool> unlockOffline(const RememberedAccount& account, const SecretString& password, const std::string& text);
  Task<void> reconnect();  // the sign-in again once the service answers; stays offline while it does not
  void endOffline(bool deviceUnknown);  // a refusal on reconnecting: wiped, as a lost session
  // The replica read ahead of an online unlock: once the sign-in has derived the keys, the
  // replica's vaults and items are opened while the sign-in and the vault list are on their way,
  // and the first vault list takes them in (when the service's key set is the replica's and
  // every vault key is still trusted), so it asks only for what changed since their cursors.
  struct ReplicaAhead;
  void readReplicaAhead(const SecretBytes& auk, const Json& kdf, const Json& srpSalt);
  Task<std::shared_ptr<ReplicaAhead>> openReplicaAhead(std::shared_ptr<ReplicaAhead> ahead, std::shared_ptr<const std::string> text,
                                                       std::shared_ptr<SecretBytes> auk);
  Task<bool> takeReplicaAhead();  // true when it brought vaults in
  void dropReplicaAhead();
  void keepItemRecord(const std::string& vaultId, const Json& record);
  void dropReplicaForEmail(const std::string& email);
  void saveReplica();
  // While offline a save or delete is kept, encrypted, for later and shown at once.
  ItemEntry queueSave(const Vault& vault, Json record, std::optional<std::int64_t> baseRevision,
                      std::optional<std::string> idem);
  void queueDelete(const std::string& itemId, std::optional<std::string> idem);
  void queuePrefs(Json sealed);  // replaces preferences saved earlier and not yet sent
  Task<void> sendPending();  // in order; stops at the first that cannot reach the service
  Task<bool> sendOne(Json write);  // true when done with (sent, merged, or given up)
  Task<void> startPolling();
  // Starts `work` beside the caller and counts it until it ends; its failure is logged as
  // `failure` (or dropped when empty).
  void spawnBackground(std::function<Task<void>()> work, const char* failure);
  Task<void> backgroundEnded();  // returns once no background work is running
  void wipeSecrets() noexcept;
  std::optional<ItemEntry> applyAndFind(const Json& record, const std::string& itemId);

  asio::any_io_executor ex_;
  ClientOptions opts_;
  std::shared_ptr<api::ApiClient> api_;
  DeviceRecord device_;
  Json me_;
  std::optional<crypto::KeySet> keys_;
  std::map<std::string, Vault> vaults_;
  std::unordered_map<std::string, ItemEntry> items_;
  Json prefs_;
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t nextListener_ = 0;
  std::uint64_t version_ = 0;

  // Polling and sync bookkeeping.
  asio::steady_timer pollTimer_;
  bool closed_ = false;
  bool polling_ = false;
  bool visible_ = true;
  std::map<std::string, runtime::Shared<std::monostate>> syncing_;
  std::map<std::string, std::string> metaSeen_;
  // Vault listings started so far, and for each vault this client made, how many had started
  // when it did: a listing that started earlier cannot know the vault and must not drop it.
  std::uint64_t listingsStarted_ = 0;
  std::map<std::string, std::uint64_t> madeAfterListing_;
  // For each vault, the newest listing (by start) that listed it: an older listing answered
  // late must not drop a vault a newer one brought.
  std::map<std::string, std::uint64_t> listedIn_;
  bool working_ = false;
  std::shared_ptr<runtime::Event> workDone_;  // set when the running key-work run ends
  std::chrono::steady_clock::time_point lastWork_{};
  std::int64_t pendingWork_ = 0;
  std::chrono::steady_clock::time_point escrowTried_{};
  int background_ = 0;                          // background runs not yet ended
  std::shared_ptr<runtime::Event> backgroundIdle_;  // set when the last of them ends

  // Trust: keys that vouch (by account id), the last directory read, warnings by kind and person.
  std::map<std::string, crypto::PublicKeys> vouchers_;
  std::map<std::string, Json> directory_;
  std::map<std::string, Json> trustWarnings_;
  bool trustReady_ = false;
  std::chrono::steady_clock::time_point trustReadAt_{};  // when the directory was last read
  bool prefsLoaded_ = false;       // the preferences were read (or there are none) this session
  std::uint64_t prefsWrites_ = 0;  // preference saves this session

  // What the service last sent, still encrypted, for the replica: the sign-in's {kdf, srpSalt},
  // the vault records as listed, each vault's item records (text) and the preferences answer.
  struct ReplicaRecords {
    Json signIn;
    std::map<std::string, Json> vaults;
    std::map<std::string, std::map<std::string, std::string>> items;
    Json prefs;
  } replica_;
  int loadingAll_ = 0;  // loadAll writes the replica once at its end, not after its vault load too
  bool offline_ = false;
  std::int64_t lastSync_ = 0;
  // While offline: the SRP secret of the unlock, so the client can sign in again without the
  // password when the service answers (wiped on lock and on reconnecting).
  std::optional<SecretBytes> offlineProof_;
  std::string offlineEmail_;
  int signInTimeoutMs_ = 60000;
  std::shared_ptr<const std::string> replicaText_;  // the replica an unlock under way may read ahead
  std::shared_ptr<ReplicaAhead> ahead_;
  runtime::Shared<std::shared_ptr<ReplicaAhead>> aheadRun_;
  // Offline writes in order: {op: "save"|"delete", vaultId, itemId, idem, create, base,
  // record (the write as it will be sent), baseRecord (the item's record it started from)}, and
  // at most one {op: "prefs", record: the sealed preferences}.
  std::vector<Json> pending_;
  bool sending_ = false;
};

}  // namespace zqr::client
