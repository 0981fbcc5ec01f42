#pragma once
// How organisations read to people: kinds (plans) and their wording, roles, member statuses,
// vault permission bits, the access presets, and the label of any permission value.
#include <string>
#include <string_view>
#include <vector>

#include "client/types.hpp"

namespace zqr::client {

// The organisation kind a `plan` value names; absent or unknown values read as "individual".
std::string planKind(const Json& plan);
std::string planLabel(std::string_view plan);  // "Individual", "Families", "Teams", "Business"
bool planHasMembers(std::string_view plan);
// "family" for a family, "team" for the other kinds with members, "" for an individual.
std::string orgWord(std::string_view plan);

// The role's label in the organisation's wording; any other role text as it is.
std::string roleLabel(std::string_view role, std::string_view plan);
// The roles an administrator may give someone, in the order offered.
const std::vector<std::string>& assignableRoles();

struct StatusBadge {
  std::string label;
  std::string tone;  // "green", "blue", "amber", "red", "gray"
};
// The badge of a member status; an invitation whose link expired reads "Invitation expired".
StatusBadge statusBadge(std::string_view status, bool inviteExpired);

struct PermissionInfo {
  std::string name;
  int bit;
  std::string description;
};
const std::vector<PermissionInfo>& permissionInfos();  // in bit order

struct AccessPreset {
  std::string name;
  int perms;
  std::string label;
};
const std::vector<AccessPreset>& accessPresets();  // view, copy, edit, manage

// "No access" for 0, a preset's label for its value, else "Custom: " and the names of the set bits
// other than view, in bit order, joined with ", ".
std::string accessLabel(int perms);

}  // namespace zqr::client
