// The item tools the UI calls instead of re-implementing them: the type catalogue, the password
// generator and strength estimate, one-time codes, normalising, blank items, password history and
// the three-way merge after a conflict.
#include "bridge/command_registry.hpp"
#include "crypto/ids.hpp"
#include "items/catalogue_json.hpp"
#include "items/generator.hpp"
#include "items/item.hpp"
#include "items/merge.hpp"
#include "items/otp.hpp"
#include "items/strength.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::CoreSession;
using zqr::bridge::SyncCommand;
using zqr::bridge::TypeRegistration;

// This shape is used in both directions: generatePassword takes a partial one and answers with a
// whole one. A member added here therefore also has to be handled by generatorOptionsFromJson and
// by toJson.
TypeRegistration generatorOptionsType({
    .name = "GeneratorOptions",
    .ts = "{ mode: 'random' | 'memorable' | 'pin'; length: number; words: number; pin: number; digits: boolean; "
          "symbols: boolean; similar: boolean; cap: boolean; sep: string; exclude: string }",
});
TypeRegistration itemType({.name = "Item", .ts = "Record<string, unknown> & { id: string; type: string; title: string }"});
// The estimateStrength command below builds this object by hand, so a member renamed here has to
// be renamed there too.
TypeRegistration strengthType({
    .name = "Strength",
    .ts = "{ bits: number; lvl: 0 | 1 | 2 | 3 | 4; label: string; pct: number; color: string }",
});
TypeRegistration otpCodeType({.name = "OtpCode", .ts = "{ code: string; formatted: string; remain: number; period: number }"});

// Missing and null both become an empty object, so a caller can leave an argument out either way.
// Anything else that is not an object, such as "abc" or [], is refused with an error naming the
// key. The answer is a copy, separate from the arguments.
json objectArg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return json::object();
  if (!it->is_object()) throw zqr::bridge::badArguments(std::string("Argument must be an object: ") + key);
  return *it;
}

SyncCommand catalogue(
    {
        .name = "itemsCatalogue",
        .summary = "Item types with their fields, custom field kinds, glyphs, template defaults and generator "
                   "character sets.",
        .result = "Record<string, unknown>",
    },
    [](const json&, CoreSession&) -> json { return zqr::items::itemsCatalogueJson(); });

SyncCommand generatorDefaults(
    {
        .name = "generatorDefaults",
        .summary = "The generator's default options (length from the organisation's policy).",
        .result = "GeneratorOptions",
    },
    [](const json&, CoreSession&) -> json { return zqr::items::toJson(zqr::items::defaultGeneratorOptions()); });

SyncCommand generate(
    {
        .name = "generatePassword",
        .summary = "A new password for the options (missing members take the defaults); empty when random mode "
                   "has no characters left.",
        .args = "{ options?: Partial<GeneratorOptions> }",
        .result = "{ password: string; options: GeneratorOptions }",
    },
    [](const json& args, CoreSession&) -> json {
      // The options are completed first and the same set goes back with the password, so the UI
      // learns what was used. With { options: { length: 20 } } the answer holds 20 for length and
      // the defaults for the rest.
      auto options = zqr::items::generatorOptionsFromJson(objectArg(args, "options"));
      return {{"password", zqr::items::generatePassword(options)}, {"options", zqr::items::toJson(options)}};
    });

SyncCommand strength(
    {
        .name = "estimateStrength",
        .summary = "The strength estimate every meter shows.",
        .args = "{ password: string }",
        .result = "Strength",
    },
    [](const json& args, CoreSession&) -> json {
      auto s = zqr::items::estimateStrength(zqr::bridge::requireString(args, "password"));
      return {{"bits", s.bits}, {"lvl", s.lvl}, {"label", std::string(s.label)}, {"pct", s.pct},
              {"color", std::string(s.color)}};
    });

SyncCommand totp(
    {
        .name = "totpCode",
        .summary = "The current one-time code of a stored secret or otpauth:// address, or null when it cannot "
                   "make one.",
        .args = "{ stored: string; timeMs?: number }",
        .result = "OtpCode | null",
    },
    [](const json& args, CoreSession&) -> json {
      auto stored = zqr::bridge::requireString(args, "stored");
      auto it = args.find("timeMs");
      // The conditional applies to the whole && test: a number in timeMs is used as the clock,
      // while a missing, null or non-numeric value falls back to the current time instead of
      // failing. A fraction is cut off, so 59000.7 becomes 59000.
      std::int64_t now = it != args.end() && it->is_number() ? it->get<std::int64_t>() : zqr::items::nowMs();
      auto code = zqr::items::totpCode(stored, now);
      // A secret that cannot make a code is an ordinary answer here, JSON null, and not an error
      // the UI has to catch.
      if (!code) return nullptr;
      return {{"code", code->code}, {"formatted", zqr::items::formatOtpCode(code->code)}, {"remain", code->remain},
              {"period", code->period}};
    });

SyncCommand validOtp(
    {
        .name = "isValidOtp",
        .summary = "Whether a one-time code secret (or otpauth:// address) can make codes.",
        .args = "{ stored: string }",
        .result = "boolean",
    },
    [](const json& args, CoreSession&) -> json {
      return zqr::items::isValidOtp(zqr::bridge::requireString(args, "stored"));
    });

SyncCommand normalize(
    {
        .name = "normalizeItem",
        .summary = "Any JSON value repaired into a well-formed item.",
        .args = "{ item: unknown }",
        .result = "Item",
    },
    [](const json& args, CoreSession&) -> json {
      // The arguments are const, and reading a missing key with [] on a const JSON object is
      // undefined, so contains has to come first. A missing item is handed on as null for the
      // normaliser to repair.
      return zqr::items::normalizeItem(args.contains("item") ? args["item"] : json(nullptr));
    });

SyncCommand blank(
    {
        .name = "blankItem",
        .summary = "A fresh item of a type with a new id, stamped now.",
        .args = "{ type: string; editedBy?: string }",
        .result = "Item",
    },
    [](const json& args, CoreSession&) -> json {
      auto type = zqr::bridge::requireString(args, "type");
      auto editedBy = zqr::bridge::optionalString(args, "editedBy").value_or("");
      // The new id and the time are made here and passed in, so blankItem receives them as plain
      // arguments.
      return zqr::items::blankItem(type, editedBy, zqr::crypto::newId(), zqr::items::nowMs());
    });

SyncCommand history(
    {
        .name = "withPasswordHistory",
        .summary = "The item to save, its password history updated against the previous version.",
        .args = "{ previous?: Item | null; item: Item }",
        .result = "Item",
    },
    [](const json& args, CoreSession&) -> json {
      auto it = args.find("previous");
      // Just an object counts as an earlier version. Missing, null or, say, a string all mean that
      // there is none.
      bool hasPrevious = it != args.end() && it->is_object();
      json previous = hasPrevious ? *it : json();
      // The null pointer says "no earlier version", which differs from a pointer to an empty
      // object. The pointer refers to the local copy above, which lives until the call returns.
      return zqr::items::withPasswordHistory(hasPrevious ? &previous : nullptr, objectArg(args, "item"),
                                             zqr::items::nowMs());
    });

SyncCommand merge(
    {
        .name = "mergeItemVersions",
        .summary = "The three-way merge after a conflict: the base the user edited, their version, and the "
                   "newer saved one.",
        .args = "{ base: Item; mine: Item; theirs: Item }",
        .result = "{ merged: Item; conflicts: string[] }",
    },
    [](const json& args, CoreSession&) -> json {
      // All three arguments have the same type, so the compiler will not notice a swap: the order
      // is base, mine, theirs. One that is left out takes part as an empty object.
      auto r = zqr::items::mergeItemVersions(objectArg(args, "base"), objectArg(args, "mine"), objectArg(args, "theirs"));
      return {{"merged", r.merged}, {"conflicts", r.conflicts}};
    });
}  // namespace
