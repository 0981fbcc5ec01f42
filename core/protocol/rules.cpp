// The organisation rules' table, and the TypeScript the UI imports, written from it.
#include "protocol/rules.hpp"

#include <utility>

namespace zqr::protocol {
namespace {

using K = PolicyKind;

constexpr PolicyRule kPolicies[] = {
    {"minMasterLen", K::Number, 10, 8, 64, "Minimum master password length",
     "Applies to new accounts, recoveries and password changes."},
    {"autoLockMin", K::Number, 10, 1, 240, "Auto-lock after (minutes idle)",
     "Everyone’s vaults lock after this much inactivity."},
    {"genLength", K::Number, 20, 8, 64, "Default generated password length",
     "Used by Generate buttons and the generator."},
    {"clipboardClearSec", K::Number, 90, 0, 600, "Clear copied passwords after (seconds)", "0 turns this off."},
    {"allowExport", K::Flag, 1, 0, 0, "Allow people to export vault data"},
    {"allowShareLinks", K::Flag, 1, 0, 0, "Allow item share links"},
    {"shareRequireEmail", K::Flag, 0, 0, 0, "Share links must be locked to a recipient’s email address"},
    {"shareMaxDays", K::Number, 30, 1, 30, "Longest share link (days)"},
    {"allowTravelMode", K::Flag, 1, 0, 0, "Allow Travel Mode"},
    {"allowPasskeyUnlock", K::Flag, 1, 0, 0, "Allow unlocking with a passkey (website) or Face ID (iPhone app)",
     "Only on devices that already signed in with the account key and master password. Turning this off stops it "
     "everywhere at the next unlock."},
    {"allowBrowserFill", K::Flag, 1, 0, 0, "Allow the browser extension to fill and save logins"},
    {"allowOffline", K::Flag, 1, 0, 0, "Allow opening vaults without a connection",
     "Devices keep an encrypted copy of the vaults. Turning this off deletes those copies the next time each "
     "device loads."},
    {"allowSshAgent", K::Flag, 1, 0, 0, "Allow the SSH agent to sign with SSH keys from the vault"},
};

constexpr PermissionRule kPermissions[] = {
    {"view", kView, "View items"},
    {"copy", kCopy, "Reveal and copy passwords"},
    {"create", kCreate, "Create items"},
    {"edit", kEdit, "Edit items"},
    {"delete", kDelete, "Archive and delete items"},
    {"share", kShare, "Share and move items"},
    {"export", kExport, "Export items"},
    {"manage", kManage, "Manage vault and access"},
};

constexpr AccessPresetRule kPresets[] = {
    {"view", kView, "View only"},
    {"copy", kView | kCopy, "View & copy"},
    {"edit", kView | kCopy | kCreate | kEdit | kDelete | kShare, "View & edit"},
    {"manage", kAllPermissions, "Manage"},
};

constexpr PlanRule kPlans[] = {
    {"individual", "Individual", false, ""},
    {"families", "Families", true, "family"},
    {"starter", "Teams", true, "team"},
    {"business", "Business", true, "team"},
};

constexpr RoleRule kRoles[] = {
    {"owner", "Family organizer", "Owner", false},
    {"admin", "Organizer", "Administrator", true},
    {"member", "Family member", "Member", true},
    {"guest", "Guest", "Guest", true},
};
constexpr std::string_view kAssignable[] = {"member", "admin", "guest"};

constexpr StatusRule kStatuses[] = {
    {"active", "Active", "green"},
    {"invited", "Invited", "blue"},
    {"pending", "Awaiting confirmation", "amber"},
    {"suspended", "Suspended", "red"},
    {"expired", "Invitation expired", "gray"},
};

nlohmann::json defaultValue(const PolicyRule& rule) {
  if (rule.kind == PolicyKind::Flag) return rule.fallback != 0;
  return rule.fallback;
}

std::string quoted(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace

std::span<const PolicyRule> policyRules() { return kPolicies; }
std::span<const PermissionRule> permissionRules() { return kPermissions; }
std::span<const AccessPresetRule> accessPresetRules() { return kPresets; }
std::span<const PlanRule> planRules() { return kPlans; }
std::span<const RoleRule> roleRules() { return kRoles; }
std::span<const std::string_view> assignableRoleOrder() { return kAssignable; }
std::span<const StatusRule> statusRules() { return kStatuses; }

const PolicyRule* findPolicy(std::string_view key) {
  for (const auto& rule : kPolicies)
    if (rule.key == key) return &rule;
  return nullptr;
}

nlohmann::json policyDefaults() {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& rule : kPolicies) out[std::string(rule.key)] = defaultValue(rule);
  return out;
}

nlohmann::json overlayPolicies(const nlohmann::json& saved) {
  nlohmann::json out = policyDefaults();
  if (!saved.is_object()) return out;
  for (const auto& rule : kPolicies) {
    auto value = saved.find(std::string(rule.key));
    if (value == saved.end()) continue;
    if (rule.kind == PolicyKind::Flag ? value->is_boolean() : value->is_number()) out[std::string(rule.key)] = *value;
  }
  return out;
}

std::string policiesTypeScript() {
  std::string out = "{ ";
  for (const auto& rule : kPolicies) {
    if (&rule != &kPolicies[0]) out += "; ";
    out += std::string(rule.key) + ": " + (rule.kind == PolicyKind::Flag ? "boolean" : "number");
  }
  return out + " }";
}

std::string renderRulesTypeScript() {
  std::string ts =
      "// Generated by zqr-core-api-catalogue from core/protocol/rules.cpp: do not edit.\n"
      "// The organisation rules the service and the core keep: policies, vault permissions and access\n"
      "// presets, plans, roles and member statuses.\n"
      "import type { Policies } from './commands.gen';\n\n"
      "export type { Policies };\n\n";

  std::string numbers, flags;
  for (const auto& rule : kPolicies) {
    std::string& list = rule.kind == PolicyKind::Flag ? flags : numbers;
    list += (list.empty() ? "" : " | ") + quoted(rule.key);
  }
  ts += "export type NumberPolicy = " + numbers + ";\n";
  ts += "export type FlagPolicy = " + flags + ";\n\n";

  ts += "export const policyDefaults: Policies = {\n";
  for (const auto& rule : kPolicies) ts += "  " + std::string(rule.key) + ": " + defaultValue(rule).dump() + ",\n";
  ts += "};\n\n";

  ts += "export const numberRanges: Record<NumberPolicy, [min: number, max: number]> = {\n";
  for (const auto& rule : kPolicies)
    if (rule.kind == PolicyKind::Number)
      ts += "  " + std::string(rule.key) + ": [" + std::to_string(rule.min) + ", " + std::to_string(rule.max) + "],\n";
  ts += "};\n\n";

  ts += "// The Policies form's label of each policy, and the hint under it.\n";
  ts += "export const policyLabels: Record<keyof Policies, { label: string; note?: string }> = {\n";
  for (const auto& rule : kPolicies) {
    ts += "  " + std::string(rule.key) + ": { label: " + quoted(rule.label);
    if (!rule.note.empty()) ts += ", note: " + quoted(rule.note);
    ts += " },\n";
  }
  ts += "};\n\n";

  ts += "export const perm = {";
  for (const auto& p : kPermissions)
    ts += std::string(&p == &kPermissions[0] ? " " : ", ") + std::string(p.name) + ": " + std::to_string(p.bit);
  ts += " } as const;\n";
  ts += "export type PermName = keyof typeof perm;\n\n";

  ts += "export const permDescriptions: Record<PermName, string> = {\n";
  for (const auto& p : kPermissions) ts += "  " + std::string(p.name) + ": " + quoted(p.description) + ",\n";
  ts += "};\n\n";

  ts += "export const presets = [\n";
  for (const auto& p : kPresets)
    ts += "  { key: " + quoted(p.name) + ", value: " + std::to_string(p.perms) + ", label: " + quoted(p.label) + " },\n";
  ts += "] as const;\n\n";

  ts += "export const planLabels: Record<string, string> = {\n";
  for (const auto& p : kPlans) ts += "  " + std::string(p.plan) + ": " + quoted(p.label) + ",\n";
  ts += "};\n";
  ts += "export const plansWithMembers: readonly string[] = [";
  bool first = true;
  for (const auto& p : kPlans)
    if (p.hasMembers) ts += (std::exchange(first, false) ? "" : ", ") + quoted(p.plan);
  ts += "];\n\n";

  ts += "export const roleLabels: Record<string, [family: string, team: string]> = {\n";
  for (const auto& r : kRoles)
    ts += "  " + std::string(r.role) + ": [" + quoted(r.familyLabel) + ", " + quoted(r.teamLabel) + "],\n";
  ts += "};\n";
  ts += "export const assignableRoles = [";
  for (const auto& role : kAssignable) ts += std::string(&role == &kAssignable[0] ? "" : ", ") + quoted(role);
  ts += "] as const;\n\n";

  ts += "export type Tone = 'green' | 'blue' | 'amber' | 'red' | 'gray';\n";
  ts += "// The badge of each member status; `expired` is an invitation whose link expired.\n";
  ts += "export const statusBadges: Record<string, { tone: Tone; text: string }> = {\n";
  for (const auto& s : kStatuses)
    ts += "  " + std::string(s.status) + ": { tone: " + quoted(s.tone) + ", text: " + quoted(s.label) + " },\n";
  ts += "};\n";
  return ts;
}

}  // namespace zqr::protocol
