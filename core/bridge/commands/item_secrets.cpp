// The secret values the screens use without holding the item: the live one-time code of a field
// and the text quick copy puts on the clipboard. The copy right of the item's vault is checked
// here, so a view-only member never receives a secret value.
#include "bridge/client_holder.hpp"
#include "items/item.hpp"
#include "items/item_types.hpp"
#include "items/otp.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::CoreSession;
using zqr::bridge::heldEntry;
using zqr::bridge::holder;
using zqr::bridge::SyncCommand;
namespace client = zqr::client;

// Used both for the exception and in the commands' declared errors, so the text thrown and the
// text announced to the UI stay the same.
constexpr const char* kNoCopyRight = "You can’t copy from this vault.";

void requireCopyRight(client::VaultClient& c, const client::ItemEntry& e) {
  if (!c.can(e.vaultId, "copy")) throw std::runtime_error(kNoCopyRight);
}

// Without a time the core's clock is used. Unlike revisions, fractions are accepted and cut off:
// 1500.9 becomes 1500.
std::int64_t timeArg(const json& args) {
  auto it = args.find("timeMs");
  if (it == args.end() || it->is_null()) return zqr::items::nowMs();
  if (!it->is_number()) throw zqr::bridge::badArguments("timeMs must be a number");
  return it->get<std::int64_t>();
}

// Null stands for a secret that yields no code, so an empty or unusable secret is not an error for
// the view. `formatted` is added next to the raw code, leaving the UI nothing to format.
json codeJson(std::string_view stored, std::int64_t timeMs) {
  auto code = zqr::items::totpCode(stored, timeMs);
  if (!code) return nullptr;
  auto out = zqr::items::toJson(*code);
  out["formatted"] = zqr::items::formatOtpCode(code->code);
  return out;
}

SyncCommand itemCode(
    {.name = "itemCode",
     .summary = "The current one-time code of an item's `otp` field, or of its custom field number `custom`; null "
                "when that secret is empty or cannot make codes.",
     .args = "{ itemId: string; custom?: number; timeMs?: number }",
     .result = "OtpCode | null",
     .errors = {"Item not found", kNoCopyRight}},
    [](const json& args, CoreSession& s) -> json {
      auto& c = holder(s).client();
      const auto& e = heldEntry(c, zqr::bridge::requireString(args, "itemId"));
      // Comes before `custom` and `timeMs` are looked at, so a member without the right gets the
      // same refusal whatever else was sent.
      requireCopyRight(c, e);
      auto custom = args.find("custom");
      if (custom == args.end() || custom->is_null()) return codeJson(zqr::items::fieldValue(e.item, "otp"), timeArg(args));
      // 0 is a valid number, the first custom field. Negative numbers and fractions are refused
      // because they would make a key such as "cf:-1" that names no field.
      if (!custom->is_number_integer() || custom->get<long long>() < 0)
        throw zqr::bridge::badArguments("custom must be a field number");
      // Custom field 2 is looked up as "cf:2", the same form of key that itemFacts uses for its
      // links and dates.
      return codeJson(zqr::items::fieldValue(e.item, "cf:" + std::to_string(custom->get<long long>())), timeArg(args));
    });

SyncCommand copyText(
    {.name = "copyText",
     .summary = "The text a row's quick copy puts on the clipboard: the username (else the e-mail field), the "
                "type's generated password, or the current one-time code; empty when the item has none.",
     .args = "{ itemId: string; what: 'username' | 'password' | 'otp' }",
     .result = "{ text: string }",
     .errors = {"Item not found", kNoCopyRight, "bad_arguments"}},
    [](const json& args, CoreSession& s) -> json {
      auto& c = holder(s).client();
      const auto& e = heldEntry(c, zqr::bridge::requireString(args, "itemId"));
      const auto what = zqr::bridge::requireString(args, "what");
      // Stays empty unless a branch finds something, which is how an item without the wanted value
      // answers with an empty text and not an error.
      std::string text;
      if (what == "username") {
        auto user = zqr::items::fieldValue(e.item, "username");
        // The e-mail field steps in only when the username is empty; when both are filled, the
        // username is copied.
        text = user.empty() ? std::string(zqr::items::fieldValue(e.item, "email")) : std::string(user);
      } else if (what == "password") {
        requireCopyRight(c, e);
        // Which field counts as the password depends on the item's type. A type without a
        // generated field gives no key, and the text stays empty.
        if (auto key = zqr::items::generatedFieldKey(zqr::items::textMember(e.item, "type")))
          text = zqr::items::fieldValue(e.item, *key);
      } else if (what == "otp") {
        requireCopyRight(c, e);
        auto secrets = zqr::items::otpSecrets(e.item);
        // An item may hold several one-time secrets; the first one is used, and no other is tried
        // if it yields no code. The raw code is copied, not the formatted one that itemCode adds
        // for display.
        if (!secrets.empty())
          if (auto code = zqr::items::totpCode(secrets.front())) text = code->code;
      } else {
        // An unknown `what` is refused instead of giving an empty text, which the UI would take
        // for an item without that value.
        throw zqr::bridge::badArguments("what must be username, password or otp");
      }
      return {{"text", std::move(text)}};
    });

}  // namespace
