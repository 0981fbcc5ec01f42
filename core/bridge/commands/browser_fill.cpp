// Browser filling: the messages a paired browser extension sends through the local channel
// (matches for a page, one login's values to fill, saving or updating after a sign-in, a
// generated password) and the app's side of pairing (the approval prompt's answer, the list of
// paired browsers in Settings, removal). A pairing is a browser profile's random key: the
// device store keeps only its SHA-256, and every message must carry the key.
#include <sodium.h>

#include <map>

#include "bridge/client_holder.hpp"
#include "client/policies.hpp"
#include "client/store.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "crypto/ids.hpp"
#include "crypto/utf8_prefix.hpp"
#include "items/generator.hpp"
#include "items/item.hpp"
#include "items/links.hpp"
#include "items/otp.hpp"
#include "items/site_match.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::CoreSession;
using zqr::bridge::EventRegistration;
using zqr::bridge::SyncCommand;
namespace client = zqr::client;
namespace items = zqr::items;

// Holds a JSON array of objects with id, browser, keyHash and created. Under another name the
// existing entries would no longer be found, and each browser would have to be paired again.
constexpr const char* kStoreKey = "browserPairings";

// SHA-256 as 64 hex characters. answer stores this form and check recomputes it, so changing the
// format breaks the pairings already saved.
std::string keyHash(std::string_view key) {
  return zqr::crypto::toHex(zqr::crypto::sha256(
      zqr::crypto::ByteView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())));
}

// The short code both sides show while a pairing waits: six digits of the key's SHA-256, so the
// person can tell that the prompt belongs to the browser in front of them.
std::string pairCode(std::string_view key) {
  const auto digest = zqr::crypto::sha256(
      zqr::crypto::ByteView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
  // The first three digest bytes make a number from 0 to 16777215, cut to six digits by the
  // remainder. Bytes 01 E2 40 give 123456, shown as 123 456; bytes 00 00 2A give 42, shown as 000
  // 042.
  const unsigned n = ((unsigned{digest[0]} << 16) | (unsigned{digest[1]} << 8) | digest[2]) % 1000000;
  char out[8];
  std::snprintf(out, sizeof out, "%03u %03u", n / 1000, n % 1000);
  return out;
}

// Refusals are resolved as ordinary answers with ok false, not rejected, so that the extension
// gets a code to act on and a text to show.
json failure(const char* code, const std::string& text) { return {{"ok", false}, {"code", code}, {"error", text}}; }

// Paired browsers in the device store; pairing requests waiting for the person's answer in memory.
class BrowserPairings {
 public:
  explicit BrowserPairings(CoreSession& session) : session_(session) {}

  json list() {
    json out = json::array();
    for (const auto& p : stored()) out.push_back({{"id", p["id"]}, {"browser", p["browser"]}, {"created", p["created"]}});
    return out;
  }

  bool check(const std::string& id, std::string_view key) {
    // text gives an empty string for a missing member, so a message without id or key ends here.
    if (id.empty() || key.empty()) return false;
    const std::string hash = keyHash(key);
    for (const auto& p : stored()) {
      // An entry without a hash reads as empty and fails the length comparison. That comparison
      // must come before sodium_memcmp, which reads the same number of bytes from both sides; its
      // running time doesn't depend on where they differ.
      const auto& saved = p.value("keyHash", std::string());
      if (p.value("id", std::string()) == id && saved.size() == hash.size() &&
          sodium_memcmp(saved.data(), hash.data(), hash.size()) == 0)
        return true;
    }
    return false;
  }

  // Records (or refreshes) a waiting request and tells the app to ask; the code to show.
  std::string ask(const std::string& id, std::string_view key, const std::string& browser) {
    Pending pending{browser, keyHash(key), pairCode(key)};
    auto [it, fresh] = pending_.insert_or_assign(id, pending);
    if (fresh || it->second.keyHash != pending.keyHash)
      session_.emit("browserPairingRequest", {{"pairingId", id}, {"browser", browser}, {"code", pending.code}});
    return pending.code;
  }

  // Lets a UI that missed the event still find the open requests. They live in memory only, so
  // after a restart the extension has to ask again.
  json waiting() const {
    json out = json::array();
    for (const auto& [id, p] : pending_) out.push_back({{"pairingId", id}, {"browser", p.browser}, {"code", p.code}});
    return out;
  }

  bool answer(const std::string& id, bool allow) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return false;
    // A refusal only drops the waiting request: a pairing already stored under this id stays as it
    // is.
    if (allow) {
      json all = stored();
      json next = json::array();
      // An older pairing with the same id is left out before the new one is added, so each id is
      // stored at most once and a previous key stops working.
      for (auto& p : all)
        if (p.value("id", std::string()) != id) next.push_back(std::move(p));
      next.push_back({{"id", id}, {"browser", it->second.browser}, {"keyHash", it->second.keyHash},
                      {"created", items::nowMs()}});
      save(next);
    }
    // The stored entry is built from this request, so it may be erased only after the save. The
    // event comes last, when a UI that reads the list again finds the new state.
    pending_.erase(it);
    session_.emit("browserPairingsChanged", json::object());
    return true;
  }

  bool remove(const std::string& id) {
    json all = stored();
    json next = json::array();
    for (auto& p : all)
      if (p.value("id", std::string()) != id) next.push_back(std::move(p));
    // Moving elements out of all leaves its length unchanged, so equal sizes mean that no entry
    // had this id; nothing is written or announced then.
    if (next.size() == all.size()) return false;
    save(next);
    session_.emit("browserPairingsChanged", json::object());
    return true;
  }

 private:
  struct Pending {
    std::string browser;
    std::string keyHash;
    std::string code;
  };

  client::Store& store() {
    if (!store_) store_ = client::openDeviceStore(session_.config().dataDir);
    return *store_;
  }
  json stored() {
    auto text = store().get(kStoreKey);
    // Parsing with exceptions off turns damaged text into a discarded value, which isn't an array,
    // so it reads as no pairings at all instead of throwing.
    json all = text ? json::parse(*text, nullptr, false) : json::array();
    return all.is_array() ? all : json::array();
  }
  void save(const json& all) { store().set(kStoreKey, all.dump()); }

  CoreSession& session_;
  std::shared_ptr<client::Store> store_;
  std::map<std::string, Pending> pending_;
};

// Waiting requests live in the object, so ask and answer must reach the same instance; the
// commands here all get it from the session this way.
BrowserPairings& pairings(CoreSession& s) { return s.service<BrowserPairings>(); }

// Messages come from outside with no checked shape, so a missing or mistyped member reads as empty
// text and callers need only one test.
std::string text(const json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string username(const json& item) {
  // A login that has only an e-mail address counts that as its username, both in the answers and
  // when saveOffer looks for a match.
  auto user = items::fieldValue(item, "username");
  return std::string(user.empty() ? items::fieldValue(item, "email") : user);
}

// The page's origin as a login's website: scheme://host[:port], the port only when not the default.
std::string originText(const std::string& url) {
  auto o = items::webOriginOf(url);
  if (!o) return {};
  // https with port 443 or http with port 80 gives no suffix, while https with port 8443 keeps
  // :8443. A URL without a web origin has already returned empty text, which isVaultPage relies
  // on.
  const bool defaultPort = o->port == (o->scheme == "https" ? 443 : 80);
  return o->scheme + "://" + o->host + (defaultPort ? "" : ":" + std::to_string(o->port));
}

// The pointers lead into the client's own entries, so callers must use them at once and not keep
// them across a change of the items.
std::vector<const client::ItemEntry*> matching(client::VaultClient& c, const std::string& url) {
  std::vector<const client::ItemEntry*> out;
  const items::PageMatcher page(url);
  for (const auto* e : c.visibleItems())
    if (!e->trashed && page.matches(e->item)) out.push_back(e);
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) {
    return items::textMember(a->item, "title") < items::textMember(b->item, "title");
  });
  return out;
}

json matchesAnswer(client::VaultClient& c, const std::string& url) {
  // Carries no password or one-time code, only whether a code exists; the values come from
  // fillAnswer for one chosen login.
  json logins = json::array();
  for (const auto* e : matching(c, url))
    logins.push_back({{"id", e->item.value("id", "")},
                      {"title", e->item.value("title", "")},
                      {"username", username(e->item)},
                      {"hasOtp", !items::otpSecrets(e->item).empty()}});
  return {{"ok", true}, {"logins", std::move(logins)}};
}

// One matching login the extension names by id; nothing when it does not match the page.
const client::ItemEntry* matchingEntry(client::VaultClient& c, const std::string& url, const std::string& id) {
  auto it = c.items().find(id);
  if (it == c.items().end()) return nullptr;
  const auto* e = &it->second;
  // The id comes from the extension and isn't enough alone: the login must also be out of the
  // trash and match the page named in the same message.
  if (e->trashed || !items::PageMatcher(url).matches(e->item)) return nullptr;
  // The loop compares addresses, so visibleItems has to hand out pointers to the entries in
  // items() and not to copies.
  for (const auto* visible : c.visibleItems())
    if (visible == e) return e;
  return nullptr;
}

json fillAnswer(client::VaultClient& c, const std::string& url, const std::string& id) {
  const auto* e = matchingEntry(c, url, id);
  if (!e) return failure("not_found", "No such login for this site.");
  if (!c.can(e->vaultId, "copy")) return failure("refused", "You can’t copy from this vault.");
  json out{{"ok", true}, {"username", username(e->item)}, {"password", std::string(items::fieldValue(e->item, "password"))}};
  auto secrets = items::otpSecrets(e->item);
  // Only the first one-time secret is used. If no code comes out of it, the member is left out and
  // the rest can still be filled.
  if (!secrets.empty())
    if (auto code = items::totpCode(secrets.front())) out["otp"] = code->code;
  return out;
}

// After a sign-in: "update" when a login of this site has the username with another password,
// nothing when one has both, else "save" with the vaults the person may create items in.
json saveOffer(client::VaultClient& c, const std::string& url, const std::string& user, const std::string& password) {
  if (password.empty() || !items::webOriginOf(url)) return {{"ok", true}, {"offer", "none"}};
  const client::ItemEntry* differs = nullptr;
  // The loop runs on after a differing password, because a later login with the same username and
  // password means there is nothing to save. differs keeps the first in title order that may be
  // edited; when none may be, the offer falls through to a new login.
  for (const auto* e : matching(c, url)) {
    if (username(e->item) != user) continue;
    if (items::fieldValue(e->item, "password") == password) return {{"ok", true}, {"offer", "none"}};
    if (!differs && c.can(e->vaultId, "edit")) differs = e;
  }
  if (differs)
    return {{"ok", true}, {"offer", "update"}, {"itemId", differs->item.value("id", "")}, {"title", differs->item.value("title", "")}};
  json vaults = json::array();
  const auto* primary = c.primaryVault();
  for (const auto& [id, v] : c.vaults())
    if (c.can(id, "create")) vaults.push_back({{"id", id}, {"name", v.name}, {"primary", primary && primary->id == id}});
  if (vaults.empty()) return {{"ok", true}, {"offer", "none"}};
  return {{"ok", true}, {"offer", "save"}, {"title", items::hostOf(url)}, {"vaults", std::move(vaults)}};
}

void save(const std::shared_ptr<Call>& call, std::shared_ptr<client::VaultClient> c, const json& m) {
  const std::string url = text(m, "url");
  const std::string password = text(m, "password");
  if (password.empty() || !items::webOriginOf(url)) return call->resolve(failure("bad_request", "Nothing to save."));
  json item;
  std::string vaultId;
  std::optional<std::int64_t> base;
  // An item id means an update, no id a new login. The site match and the right to edit are tested
  // here again because the message may not follow an earlier offer.
  if (auto itemId = text(m, "itemId"); !itemId.empty()) {
    const auto* e = matchingEntry(*c, url, itemId);
    if (!e) return call->resolve(failure("not_found", "No such login for this site."));
    if (!c->can(e->vaultId, "edit")) return call->resolve(failure("refused", "You can’t edit items in this vault."));
    json next = e->item;
    next["fields"]["password"] = password;
    item = c->withPasswordHistory(&e->item, std::move(next));
    vaultId = e->vaultId;
    // The revision the edit started from goes along to saveItem; its presence also marks this as
    // an update in the answer.
    base = e->revision;
  } else {
    vaultId = text(m, "vaultId");
    if (vaultId.empty())
      if (const auto* primary = c->primaryVault()) vaultId = primary->id;
    if (!c->can(vaultId, "create")) return call->resolve(failure("refused", "You can’t add items to this vault."));
    item = items::blankItem("login", c->accountId(), zqr::crypto::newId(), items::nowMs());
    const std::string title = text(m, "title");
    item["title"] = title.empty() ? items::hostOf(url) : title;
    item["fields"]["username"] = text(m, "username");
    item["fields"]["password"] = password;
    // Only the origin is stored: the page's path and query stay out of the item.
    item["fields"]["url"] = originText(url);
  }
  const bool update = base.has_value();
  zqr::bridge::settle(call, c->saveItem(vaultId, std::move(item), base), [update](client::ItemEntry e) {
    return json{{"ok", true}, {"action", update ? "updated" : "saved"}, {"itemId", e.item.value("id", "")}};
  });
}

// Whether a page is one of this system's own vault pages (the service's web vault under /app/,
// or an address of the app's own UI the relay names), where the extension sets `zqrExtension`
// and listens for "openFill".
bool isVaultPage(CoreSession& s, const std::string& url, const json& pageOrigins) {
  const std::string origin = originText(url);
  if (origin.empty()) return false;
  if (pageOrigins.is_array())
    for (const auto& o : pageOrigins)
      if (o.is_string() && o.get<std::string>() == origin) return true;
  const std::string& api = s.config().apiBase;
  const std::string service = originText(api);
  if (service.empty() || origin != service) return false;
  const auto authority = url.find("//");
  // The search starts after the two slashes of the scheme, so it finds the start of the path,
  // query or fragment. With none of them the path counts as a single slash.
  const auto start = authority == std::string::npos ? std::string::npos : url.find_first_of("/?#", authority + 2);
  const std::string path = start == std::string::npos ? "/" : url.substr(start);
  // /app needs a slash, a question mark, a hash sign or the end after it, so a path such as /apple
  // isn't taken for the vault.
  return path.rfind("/app/", 0) == 0 || path == "/app" || path.rfind("/app?", 0) == 0 || path.rfind("/app#", 0) == 0;
}

// A message that passed the pairing check, for an unlocked vault.
void answerPaired(const std::shared_ptr<Call>& call, const json& m) {
  auto& s = call->session();
  auto& c = zqr::bridge::holder(s).client();
  const std::string op = text(m, "op");
  // Answered while locked too: the relay then brings the app's window forward to be unlocked.
  if (op == "showApp") return call->resolve({{"ok", true}});
  // Comes before the locked check so that the extension can learn the state instead of being
  // refused.
  if (op == "status")
    return call->resolve({{"ok", true}, {"unlocked", c.unlocked()}, {"fillAllowed", client::policyFlag(c.me(), "allowBrowserFill")}});
  if (!c.unlocked()) return call->resolve(failure("locked", "Zentrovale Vault is locked."));
  // Stands ahead of the operations below, so that the organisation's policy covers generate as
  // well as filling and saving.
  if (!client::policyFlag(c.me(), "allowBrowserFill"))
    return call->resolve(failure("not_allowed", "Your organisation has turned browser filling off."));
  const std::string url = text(m, "url");
  if (op == "matches") return call->resolve(matchesAnswer(c, url));
  if (op == "fill") return call->resolve(fillAnswer(c, url, text(m, "itemId")));
  if (op == "saveOffer") return call->resolve(saveOffer(c, url, text(m, "username"), text(m, "password")));
  // save can finish after this function has returned, so it gets the shared pointer; the others
  // answer at once and need only the reference.
  if (op == "save") return save(call, zqr::bridge::holder(s).ptr(), m);
  if (op == "generate")
    return call->resolve({{"ok", true}, {"password", items::generatePassword(items::defaultGeneratorOptions())}});
  call->resolve(failure("bad_request", "Unknown message."));
}

EventRegistration pairingRequestEvent({
    .name = "browserPairingRequest",
    .summary = "A browser extension asks to be paired: the app asks “Allow {browser} to fill from your vault?” "
               "with the code the extension shows.",
    .payload = "{ pairingId: string; browser: string; code: string }",
});

EventRegistration pairingsChangedEvent({
    .name = "browserPairingsChanged",
    .summary = "A pairing was answered or removed; Settings re-reads the paired browsers.",
    .payload = "{}",
});

AsyncCommand extensionMessage(
    {.name = "extensionMessage",
     .summary = "Answers one message of a browser extension, relayed by the local channel: `pair` asks for a "
                "pairing; every other message carries the pairing's id and key and is refused (`unpaired`) "
                "without them (but `vaultPage`), and (`locked`) while the vault is locked. `pageOrigins`, from the relay, are the app's own UI "
                "addresses, vault pages like the service's web vault.",
     .args = "{ message: { op: string; pairingId?: string; key?: string; [member: string]: unknown }; pageOrigins?: "
             "string[] }",
     .result = "{ ok: boolean; code?: string; error?: string; [member: string]: unknown }"},
    [](std::shared_ptr<Call> call) {
      auto it = call->args().find("message");
      if (it == call->args().end() || !it->is_object()) return call->resolve(failure("bad_request", "Unreadable message."));
      const json& m = *it;
      auto& s = call->session();
      auto& known = pairings(s);
      const std::string id = text(m, "pairingId");
      const std::string key = text(m, "key");
      if (text(m, "op") == "pair") {
        if (id.size() < 16 || key.size() < 32) return call->resolve(failure("bad_request", "Unreadable pairing request."));
        // This is how pairing ends: a repeated pair message finds its key stored once the person
        // has agreed. It stands before the locked check, so a paired browser is confirmed while
        // locked too.
        if (known.check(id, key)) return call->resolve({{"ok", true}, {"paired", true}});
        if (!zqr::bridge::holder(s).client().unlocked())
          return call->resolve(failure("locked", "Zentrovale Vault is locked."));
        std::string browser(zqr::crypto::utf8Prefix(text(m, "browser"), 60));
        const std::string code = known.ask(id, key, browser.empty() ? "a browser" : browser);
        return call->resolve({{"ok", false}, {"code", "pairing"}, {"pairCode", code},
                              {"error", "Confirm the code " + code + " in Zentrovale Vault."}});
      }
      // Needs no pairing: it tells nothing but the service's address, and an unpaired extension
      // keeps its menus off the vault's own sign-in screens.
      if (text(m, "op") == "vaultPage")
        return call->resolve({{"ok", true}, {"vault", isVaultPage(s, text(m, "url"), call->args().value("pageOrigins", json()))}});
      // Every operation but pair and vaultPage has to pass this point, unknown ones included, so
      // an unpaired browser gets the same refusal whatever it asks.
      if (!known.check(id, key))
        return call->resolve(failure("unpaired", "This browser is not paired with Zentrovale Vault."));
      answerPaired(call, m);
    });

SyncCommand browserPairingsCommand(
    {.name = "browserPairings",
     .summary = "The browsers paired for filling on this device, and the pairing requests waiting for an answer.",
     .result = "{ paired: Array<{ id: string; browser: string; created: number }>; waiting: Array<{ pairingId: "
               "string; browser: string; code: string }> }"},
    [](const json&, CoreSession& s) -> json {
      return {{"paired", pairings(s).list()}, {"waiting", pairings(s).waiting()}};
    });

SyncCommand answerBrowserPairing(
    {.name = "answerBrowserPairing",
     .summary = "The person's answer to “Allow {browser} to fill from your vault?”.",
     .args = "{ pairingId: string; allow: boolean }",
     .result = "null",
     .errors = {"No such pairing request."}},
    [](const json& args, CoreSession& s) -> json {
      auto allow = args.find("allow");
      // A missing answer is an error and isn't read as a refusal, which would drop the waiting
      // request.
      if (allow == args.end() || !allow->is_boolean()) throw zqr::bridge::badArguments("Missing true/false argument: allow");
      if (!pairings(s).answer(zqr::bridge::requireString(args, "pairingId"), allow->get<bool>()))
        throw std::runtime_error("No such pairing request.");
      return nullptr;
    });

SyncCommand removeBrowserPairing(
    {.name = "removeBrowserPairing",
     .summary = "Forgets a paired browser: its messages are refused from now on.",
     .args = "{ id: string }",
     .result = "null"},
    [](const json& args, CoreSession& s) -> json {
      // An id that isn't stored is no error here: the result is ignored, and the pairing is gone
      // either way.
      pairings(s).remove(zqr::bridge::requireString(args, "id"));
      return nullptr;
    });

}  // namespace
