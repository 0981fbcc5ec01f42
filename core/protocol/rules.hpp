#pragma once
// The organisation rules the service, the core and the UI all keep: policies (keys, defaults,
// ranges, form labels and the overlay of saved values), vault permission bits and the access
// presets, plans, roles and member statuses. This table is the only copy: the service and the
// client read it here, and `zqr-core-api-catalogue --rules-ts` writes the UI's
// web/src/core/rules.gen.ts from it (a test fails when that file is stale).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zqr::protocol {

// ---- Policies ----

enum class PolicyKind { Number, Flag };

struct PolicyRule {
  std::string_view key;
  PolicyKind kind;
  std::int64_t fallback;  // the default; 0 or 1 for a flag
  std::int64_t min = 0, max = 0;  // the range a save must keep to (numbers only)
  std::string_view label;  // the Policies form's label
  std::string_view note = {};  // the form's hint under the field, if any
};

// In the order the account record and the form list them.
std::span<const PolicyRule> policyRules();
const PolicyRule* findPolicy(std::string_view key);

// Every policy key with its default value.
nlohmann::json policyDefaults();

// The defaults with each saved value laid over them that belongs to a known key and is of the
// default's kind (a boolean for a flag, a number for a number); anything else in `saved` is
// ignored, so a hand-edited or older record never hands a reader a value of the wrong type.
nlohmann::json overlayPolicies(const nlohmann::json& saved);

// ---- Vault permissions ----

enum Permission : int {
  kView = 1,
  kCopy = 2,
  kCreate = 4,
  kEdit = 8,
  kDelete = 16,
  kShare = 32,
  kExport = 64,
  kManage = 128,
};
inline constexpr int kAllPermissions = 255;

struct PermissionRule {
  std::string_view name;
  Permission bit;
  std::string_view description;
};
std::span<const PermissionRule> permissionRules();  // in bit order

struct AccessPresetRule {
  std::string_view name;
  int perms;
  std::string_view label;
};
std::span<const AccessPresetRule> accessPresetRules();  // view, copy, edit, manage

// ---- Plans, roles, member statuses ----

struct PlanRule {
  std::string_view plan;  // the `plan` value of the wire
  std::string_view label;
  bool hasMembers;
  std::string_view word;  // "family", "team", or "" for an individual
};
std::span<const PlanRule> planRules();  // individual first: the reading of an absent or unknown plan

struct RoleRule {
  std::string_view role;
  std::string_view familyLabel;
  std::string_view teamLabel;
  bool assignable;  // an administrator may give it to someone
};
std::span<const RoleRule> roleRules();  // owner, admin, member, guest
// The roles an administrator may give someone, in the order offered.
std::span<const std::string_view> assignableRoleOrder();

struct StatusRule {
  std::string_view status;  // "expired" stands for an invitation whose link expired
  std::string_view label;
  std::string_view tone;  // "green", "blue", "amber", "red", "gray"
};
std::span<const StatusRule> statusRules();

// ---- The UI's copy ----

// The TypeScript object type of a policies record, for the command table's `Policies`.
std::string policiesTypeScript();
// The whole of web/src/core/rules.gen.ts.
std::string renderRulesTypeScript();

}  // namespace zqr::protocol
