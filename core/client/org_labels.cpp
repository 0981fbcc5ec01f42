// Labels of organisation kinds, roles, statuses and vault permissions, read from the shared
// rules table.
#include "client/org_labels.hpp"

#include "protocol/rules.hpp"

namespace zqr::client {
namespace {

// Answers wording questions by scanning the rule tables in protocol and copying out the matching
// row's text. The plan helpers share one lookup, which falls back to the first row, so an unknown
// plan gets that row's label, word and member flag. Roles and statuses without a row are shown as
// their raw text. The permission and preset lists are built once on first use, and accessLabel
// reads both.
const protocol::PlanRule& plan(std::string_view name) {
  for (const auto& rule : protocol::planRules())
    if (rule.plan == name) return rule;
  return protocol::planRules().front();  // individual
}

}  // namespace

std::string planKind(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // The lookup returns a row even for an unknown name, so comparing the row's own name tells a
    // real match from the fallback.
    if (plan(text).plan == text) return text;
  }
  return "individual";
}

std::string planLabel(std::string_view name) { return std::string(plan(name).label); }

bool planHasMembers(std::string_view name) { return plan(name).hasMembers; }

std::string orgWord(std::string_view name) { return std::string(plan(name).word); }

std::string roleLabel(std::string_view role, std::string_view planName) {
  for (const auto& rule : protocol::roleRules())
    if (rule.role == role) return std::string(planName == "families" ? rule.familyLabel : rule.teamLabel);
  return std::string(role);
}

const std::vector<std::string>& assignableRoles() {
  static const std::vector<std::string> roles(protocol::assignableRoleOrder().begin(),
                                              protocol::assignableRoleOrder().end());
  return roles;
}

StatusBadge statusBadge(std::string_view status, bool inviteExpired) {
  // Expiry matters only while the member is still invited; for another status the flag is ignored.
  if (status == "invited" && inviteExpired) status = "expired";
  for (const auto& rule : protocol::statusRules())
    if (rule.status == status) return {std::string(rule.label), std::string(rule.tone)};
  return {std::string(status), "gray"};
}

const std::vector<PermissionInfo>& permissionInfos() {
  static const std::vector<PermissionInfo> infos = [] {
    std::vector<PermissionInfo> out;
    for (const auto& p : protocol::permissionRules())
      out.push_back({std::string(p.name), p.bit, std::string(p.description)});
    return out;
  }();
  return infos;
}

const std::vector<AccessPreset>& accessPresets() {
  static const std::vector<AccessPreset> presets = [] {
    std::vector<AccessPreset> out;
    for (const auto& p : protocol::accessPresetRules())
      out.push_back({std::string(p.name), p.perms, std::string(p.label)});
    return out;
  }();
  return presets;
}

std::string accessLabel(int perms) {
  if (perms == 0) return "No access";
  // An exact preset match wins, so the bit names are spelled out only for combinations that no
  // preset covers.
  for (const auto& preset : accessPresets())
    if (preset.perms == perms) return preset.label;
  std::string names;
  for (const auto& info : permissionInfos()) {
    // Bits that have no row in the permission table add nothing to the text.
    if (info.bit == protocol::kView || !(perms & info.bit)) continue;
    if (!names.empty()) names += ", ";
    names += info.name;
  }
  return "Custom: " + names;
}

}  // namespace zqr::client
