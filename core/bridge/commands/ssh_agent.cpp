// The SSH agent's side of the core: the keys it offers, and signatures, each asked of the person
// first ("Allow {program} to use “{item title}” for {host}?", once or for the rest of the unlocked
// session). The app's socket relays the agent protocol here; the answers come from the prompt.
#ifndef __EMSCRIPTEN__
#include <map>
#include <set>

#include "bridge/client_holder.hpp"
#include "client/ssh_keys.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "crypto/ids.hpp"
#include "runtime/worker.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::CoreSession;
using zqr::bridge::EventRegistration;
using zqr::bridge::SyncCommand;
namespace client = zqr::client;
namespace crypto = zqr::crypto;

// The one refusal answer. Denied, locked and not offered look the same to the program that asked.
json failed() { return {{"ok", false}}; }

// Session approvals (dropped when the vault locks: the holder's client is a new one then) and the
// signature requests waiting for the person.
class SshApprovals {
 public:
  explicit SshApprovals(CoreSession& session) : session_(session) {}

  // Old approvals are dropped before the lookup, so a "yes" given before a lock does not count
  // after it.
  bool allowed(const std::string& itemId) {
    forgetAfterLock();
    return allowed_.count(itemId) > 0;
  }

  // Takes over the call and leaves it open until answer() or refuseAll() resolves it. The item's
  // id is stored instead of the key, so no private key is held while the prompt shows; answer()
  // looks it up again.
  void wait(std::shared_ptr<Call> call, const client::OfferedSshKey& key, zqr::Bytes data, std::uint32_t flags,
            std::string program, std::string host) {
    forgetAfterLock();
    const std::string id = crypto::newId();
    json prompt{{"requestId", id}, {"program", program.empty() ? "A program" : program},
                {"title", key.title}, {"host", std::move(host)}};
    // Stored before the event goes out, so that a listener which answers at once, or asks for the
    // waiting requests, finds it.
    pending_.emplace(id, Pending{std::move(call), key.itemId, std::move(data), flags, prompt});
    session_.emit("sshAgentRequest", prompt);
  }

  // Lets a UI that missed the event show the prompts after all. The order is that of the random
  // ids, not of arrival.
  json waiting() const {
    json out = json::array();
    for (const auto& [id, p] : pending_) out.push_back(p.prompt);
    return out;
  }

  // False means that no such request waits: an unknown id, or one already answered or refused by a
  // lock. A denial is a valid answer and gives true.
  bool answer(const std::string& id, bool allow, bool forSession) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return false;
    // Taken out of the map before anything else runs, so the call is resolved once even if a
    // listener answers again or a lock refuses the rest.
    Pending p = std::move(it->second);
    pending_.erase(it);
    forgetAfterLock();
    auto& c = zqr::bridge::holder(session_).client();
    std::optional<client::OfferedSshKey> key;
    // The offered keys are read afresh because the vault may have been locked, or the item
    // removed, while the prompt was showing. A missing key then ends as a refusal, just like a
    // denial.
    if (allow && c.unlocked()) {
      for (auto& offered : client::offeredSshKeys(c))
        if (offered.itemId == p.itemId) key = std::move(offered);
    }
    if (!key) {
      p.call->resolve(failed());
    } else {
      // Remembered by item id alone, so later requests for this key pass without a prompt until
      // the vault locks. A denial is not remembered, whatever forSession says, and the next
      // request asks again.
      if (forSession) allowed_.insert(p.itemId);
      p.call->resolve({{"ok", true}, {"signature", crypto::toBase64(key->key->sign(p.data, p.flags))}});
    }
    // Sent for "no" as well as "yes", so that other places showing the prompt close it.
    session_.emit("sshAgentRequestAnswered", {{"requestId", id}});
    return true;
  }

 private:
  struct Pending {
    std::shared_ptr<Call> call;
    std::string itemId;
    zqr::Bytes data;
    std::uint32_t flags;
    json prompt;
  };
  // Handles both ways a lock can show: the holder has a new client, or the same client is now
  // locked. The first call also comes through the first branch, since client_ starts empty. Each
  // change of client adds one listener, and wait() calls this before storing a request, so a
  // waiting request has a listener that can refuse it.
  void forgetAfterLock() {
    auto current = zqr::bridge::holder(session_).ptr();
    if (client_.lock() != current) {
      allowed_.clear();
      client_ = current;
      // Locking refuses what still waits: ssh must not hang on a prompt the lock took away.
      std::weak_ptr<client::VaultClient> weak = current;
      // The listener holds weak pointers only. A shared one to the client would keep that client
      // alive through its own listener, and alive_ expires with this object, so `this` is not used
      // after it is gone.
      std::weak_ptr<int> alive = alive_;
      current->subscribe([this, weak, alive] {
        auto c = weak.lock();
        if (alive.lock() && c && !c->unlocked()) refuseAll();
      });
    }
    if (!current->unlocked()) allowed_.clear();
  }
  void refuseAll() {
    allowed_.clear();
    // Moved to a local map first because resolving and emitting may run code that comes back into
    // this class, which would change the map under the loop. The clear() is needed as a moved-from
    // map has unspecified contents.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, p] : pending) {
      p.call->resolve(failed());
      session_.emit("sshAgentRequestAnswered", {{"requestId", id}});
    }
  }

  CoreSession& session_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // listeners on clients check it first
  std::weak_ptr<client::VaultClient> client_;
  std::set<std::string> allowed_;
  std::map<std::string, Pending> pending_;
};

// The session keeps one instance, so approvals and waiting requests carry over from one command to
// the next.
SshApprovals& approvals(CoreSession& s) { return s.service<SshApprovals>(); }

// Turns a decoding failure into a bad-arguments error that names the argument. An error from
// requireString itself passes through unchanged.
zqr::Bytes base64Argument(const json& args, const char* key) {
  try {
    return crypto::fromBase64(zqr::bridge::requireString(args, key));
  } catch (const crypto::Base64Error&) {
    throw zqr::bridge::badArguments(std::string("Not base64: ") + key);
  }
}

EventRegistration requestEvent({
    .name = "sshAgentRequest",
    .summary = "A program asks the SSH agent for a signature: the app asks “Allow {program} to use “{title}” for "
               "{host}?” and answers with answerSshAgentRequest.",
    .payload = "{ requestId: string; program: string; title: string; host: string }",
});

EventRegistration requestsChangedEvent({
    .name = "sshAgentRequestAnswered",
    .summary = "A signature request was answered, or refused because the vault locked; a prompt still showing "
               "it closes.",
    .payload = "{ requestId: string }",
});

SyncCommand identitiesCommand(
    {.name = "sshAgentIdentities",
     .summary = "The SSH keys the agent offers, in offer order: none while locked or when the organisation turned "
                "the agent off.",
     .result = "{ identities: Array<{ publicKey: string; comment: string }> }"},
    [](const json&, CoreSession& s) -> json {
      json out = json::array();
      for (const auto& key : client::offeredSshKeys(zqr::bridge::holder(s).client()))
        out.push_back({{"publicKey", crypto::toBase64(key.key->publicBlob())}, {"comment", key.title}});
      return {{"identities", std::move(out)}};
    });

AsyncCommand signCommand(
    {.name = "sshAgentSign",
     .summary = "A signature by an offered SSH key (`publicKey`, the key blob in base64) over `data` with the "
                "agent protocol's `flags`; asks the person unless allowed for this session. `ok` false when "
                "refused, locked or not offered.",
     .args = "{ publicKey: string; data: string; flags: number; program: string; hostKey?: string; destination?: "
             "string }",
     .result = "{ ok: boolean; signature?: string }"},
    [](std::shared_ptr<Call> call) {
      const json& args = call->args();
      auto& s = call->session();
      const zqr::Bytes blob = base64Argument(args, "publicKey");
      zqr::Bytes data = base64Argument(args, "data");
      const std::uint32_t flags = args.value("flags", 0u);
      // Looked up before the person is asked, so a key that is not offered is refused without a
      // prompt.
      auto key = client::offeredSshKey(zqr::bridge::holder(s).client(), blob);
      if (!key) return call->resolve(failed());
      if (approvals(s).allowed(key->itemId))
        return call->resolve({{"ok", true}, {"signature", crypto::toBase64(key->key->sign(data, flags))}});
      zqr::Bytes hostKey;
      // Optional: anything but a string leaves the host key empty and the label is made without
      // it, but a string that is not base64 is an error.
      if (auto h = args.find("hostKey"); h != args.end() && h->is_string()) hostKey = base64Argument(args, "hostKey");
      // Nothing is resolved here; the program waits until the person answers or the vault locks.
      // `args` refers into the call, which lives on in the parameter it is moved to, so it can
      // still be read in this argument list.
      approvals(s).wait(std::move(call), *key, std::move(data), flags, args.value("program", ""),
                        client::sshHostLabel(hostKey, *key->key, args.value("destination", "")));
    });

SyncCommand requestsCommand(
    {.name = "sshAgentRequests",
     .summary = "The SSH agent's signature requests waiting for the person's answer.",
     .result = "Array<{ requestId: string; program: string; title: string; host: string }>"},
    [](const json&, CoreSession& s) -> json { return approvals(s).waiting(); });

SyncCommand answerCommand(
    {.name = "answerSshAgentRequest",
     .summary = "The person's answer to “Allow {program} to use “{title}” for {host}?”: deny, allow once, or "
                "allow for this session (until the vault locks).",
     .args = "{ requestId: string; allow: boolean; forSession?: boolean }",
     .result = "null",
     .errors = {"No such request."}},
    [](const json& args, CoreSession& s) -> json {
      auto allow = args.find("allow");
      // A missing or non-boolean value is an error and not a denial, so the request keeps waiting
      // for a proper answer.
      if (allow == args.end() || !allow->is_boolean()) throw zqr::bridge::badArguments("Missing true/false argument: allow");
      if (!approvals(s).answer(zqr::bridge::requireString(args, "requestId"), allow->get<bool>(),
                               args.value("forSession", false)))
        throw std::runtime_error("No such request.");
      return nullptr;
    });

SyncCommand keyDetailsCommand(
    {.name = "sshKeyDetails",
     .summary = "What the editor fills in from an SSH item's private key: `keyType`, `publicKey` (the "
                "authorized_keys line) and `fingerprint` (SHA256:…); or `ok` false with why the key cannot be used "
                "(`sshKeyEncrypted`: give its `passphrase`, and `privateKey` comes back without one, to store).",
     .args = "{ privateKey: string; passphrase?: string }",
     .result = "{ ok: boolean; keyType?: string; publicKey?: string; fingerprint?: string; privateKey?: string; "
               "code?: string; error?: string }"},
    [](const json& args, CoreSession&) -> json {
      // A key that cannot be used is a normal result for the editor, which acts on `code`, for
      // instance by asking for a passphrase. Other errors, such as bad arguments, still fail the
      // command.
      try {
        const std::string passphrase = args.value("passphrase", "");
        auto key = crypto::SshKey::parse(zqr::bridge::requireString(args, "privateKey"), passphrase);
        json out{{"ok", true}, {"keyType", key.keyType()}, {"publicKey", key.publicKeyLine(key.comment())},
                 {"fingerprint", key.fingerprint()}};
        // Sent back whenever a passphrase was given, as the caller then needs the form without one
        // to store. Without a passphrase the caller already has the text.
        if (!passphrase.empty()) out["privateKey"] = std::string(key.privateKeyText().view());
        return out;
      } catch (const crypto::SshKeyError& e) {
        return {{"ok", false}, {"code", e.code()}, {"error", e.what()}};
      }
    });

AsyncCommand generateKeyCommand(
    {.name = "generateSshKey",
     .summary = "The editor's Generate key: a new Ed25519 (the default) or RSA 4096 key, its private key in "
                "OpenSSH's format and the details the item shows. Made off the core thread (RSA takes a moment).",
     .args = "{ keyType?: 'ed25519' | 'rsa-4096'; comment?: string }",
     .result = "{ privateKey: string; keyType: string; publicKey: string; fingerprint: string }",
     .errors = {"Unknown key type."}},
    [](std::shared_ptr<Call> call) {
      const std::string type = call->args().value("keyType", "ed25519");
      // Checked before the work is handed over, so the worker can treat everything but "rsa-4096"
      // as Ed25519.
      if (type != "ed25519" && type != "rsa-4096") throw std::runtime_error("Unknown key type.");
      const std::string comment = call->args().value("comment", "");
      auto& thread = call->session().thread();
      zqr::runtime::submitToWorker([call, type, comment, &thread] {
        json result;
        std::exception_ptr error;
        // An exception must not escape on the worker's thread, so it is caught and carried back to
        // reject the call there.
        try {
          auto key = crypto::SshKey::generate(type == "rsa-4096" ? crypto::SshKeyKind::rsa : crypto::SshKeyKind::ed25519,
                                              comment);
          result = {{"privateKey", std::string(key.privateKeyText().view())}, {"keyType", key.keyType()},
                    {"publicKey", key.publicKeyLine(comment)}, {"fingerprint", key.fingerprint()}};
        } catch (...) {
          error = std::current_exception();
        }
        // The call is resolved on the session's thread, not on the worker. The lambda is mutable
        // so that the result is moved out of it and not copied.
        thread.post([call, result = std::move(result), error]() mutable {
          if (error) return call->reject(error);
          call->resolve(std::move(result));
        });
      });
    });

}  // namespace
#endif
