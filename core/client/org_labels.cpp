// Labels of organisation kinds, roles, statuses and vault permissions.
#include "client/org_labels.hpp"

namespace zqr::client {

// Turns stored codes for organisation kinds, roles, member statuses and vault permissions into the
// words and tones people see. A raw plan value is first narrowed here to one of four kinds, and
// the wording helpers then take that kind as text, so family wording depends on an exact match
// with "families". Role and status codes that match nothing pass through unchanged. Permission
// values are bit masks, looked up among the presets first and otherwise spelled out bit by bit.
std::string planKind(const Json& plan) {
  if (plan.is_string()) {
    const auto& text = plan.get_ref<const std::string&>();
    if (text == "families" || text == "starter" || text == "business") return text;
  }
  return "individual";
}

std::string planLabel(std::string_view plan) {
  if (plan == "families") return "Families";
  if (plan == "starter") return "Teams";
  if (plan == "business") return "Business";
  return "Individual";
}

bool planHasMembers(std::string_view plan) { return plan == "families" || plan == "starter" || plan == "business"; }

std::string orgWord(std::string_view plan) {
  if (plan == "families") return "family";
  return planHasMembers(plan) ? "team" : "";
}

std::string roleLabel(std::string_view role, std::string_view plan) {
  const bool family = plan == "families";
  if (role == "owner") return family ? "Family organizer" : "Owner";
  if (role == "admin") return family ? "Organizer" : "Administrator";
  if (role == "member") return family ? "Family member" : "Member";
  if (role == "guest") return "Guest";
  return std::string(role);
}

const std::vector<std::string>& assignableRoles() {
  static const std::vector<std::string> roles = {"member", "admin", "guest"};
  return roles;
}

StatusBadge statusBadge(std::string_view status, bool inviteExpired) {
  // Must come before the plain "invited" test below, which would otherwise win and show an expired
  // invitation as open. The flag has no effect on the other statuses.
  if (status == "invited" && inviteExpired) return {"Invitation expired", "gray"};
  if (status == "active") return {"Active", "green"};
  if (status == "invited") return {"Invited", "blue"};
  if (status == "pending") return {"Awaiting confirmation", "amber"};
  if (status == "suspended") return {"Suspended", "red"};
  return {std::string(status), "gray"};
}

const std::vector<PermissionInfo>& permissionInfos() {
  static const std::vector<PermissionInfo> infos = {
      {"view", kView, "View items"},
      {"copy", kCopy, "Reveal and copy passwords"},
      {"create", kCreate, "Create items"},
      {"edit", kEdit, "Edit items"},
      {"delete", kDelete, "Archive and delete items"},
      {"share", kShare, "Share and move items"},
      {"export", kExport, "Export items"},
      {"manage", kManage, "Manage vault and access"},
  };
  return infos;
}

const std::vector<AccessPreset>& accessPresets() {
  static const std::vector<AccessPreset> presets = {
      {"view", 1, "View only"},
      {"copy", 3, "View & copy"},
      {"edit", 63, "View & edit"},
      {"manage", 255, "Manage"},
  };
  return presets;
}

std::string accessLabel(int perms) {
  if (perms == 0) return "No access";
  // A preset has to equal the whole mask: 3 reads "View & copy", but 3 with one more bit set falls
  // through to the custom list.
  for (const auto& preset : accessPresets())
    if (preset.perms == perms) return preset.label;
  std::string names;
  for (const auto& info : permissionInfos()) {
    // View is left out of the list, so a custom mask of view, create and export reads "Custom:
    // create, export".
    if (info.bit == kView || !(perms & info.bit)) continue;
    if (!names.empty()) names += ", ";
    names += info.name;
  }
  return "Custom: " + names;
}

}  // namespace zqr::client
