/*
 * Turns device and remembered-account records into JSON for the client's store, and reads accounts
 * back. It also looks up permission bits, converts service dates to milliseconds and wipes strings
 * held in JSON. The functions share no state. VaultClient saves accounts through toJson and
 * wipeJson, and loads them through fromJson.
 */
#include "client/types.hpp"

#include <cstdio>

#include "crypto/bytes.hpp"

namespace zqr::client {

int permissionBit(std::string_view name) {
  for (const auto& p : protocol::permissionRules())
    if (p.name == name) return p.bit;
  return 0;
}

Json DeviceRecord::toJson() const {
  return Json{{"id", id}, {"secret", std::string(secret.view())}, {"name", name}, {"platform", platform}};
}

// The account key becomes an ordinary string here, so the caller has to wipe the result;
// storeAccounts does so right after dumping it.
Json RememberedAccount::toJson() const {
  Json j{{"accountId", accountId}, {"email", email},       {"name", name},
         {"accountKey", std::string(accountKey.view())},   {"teamName", teamName}, {"plan", plan}};
  if (!avatar.is_null()) j["avatar"] = avatar;
  if (!pendingEmail.empty()) j["pendingEmail"] = pendingEmail;
  return j;
}

std::optional<RememberedAccount> RememberedAccount::fromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  // A missing or non-string field reads as empty, so a damaged entry doesn't throw.
  auto text = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  RememberedAccount a;
  a.accountId = text("accountId");
  a.email = text("email");
  if (a.accountId.empty() && a.email.empty()) return std::nullopt;
  a.name = text("name");
  a.accountKey = SecretString(text("accountKey"));
  a.teamName = text("teamName");
  a.plan = text("plan");
  if (auto it = j.find("avatar"); it != j.end()) a.avatar = *it;
  a.pendingEmail = text("pendingEmail");
  return a;
}

Json parseServiceTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, consumed = 0;
  double sec = 0;
  // %n isn't counted in the result, so 6 means every date and time field was read; otherwise a
  // date alone will do.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%lf%n", &y, &mo, &d, &h, &mi, &sec, &consumed) < 6) {
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &consumed) < 3) return nullptr;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return nullptr;
  // Days from the civil date (proleptic Gregorian), after Howard Hinnant's algorithm.
  int yy = y - (mo <= 2);
  // Years start in March, which puts the leap day last. 1970-01-01 gives yy 1969, era 4, yoe 369,
  // doy 306 and doe 135080, so days is 0.
  int era = (yy >= 0 ? yy : yy - 399) / 400;
  int yoe = yy - era * 400;
  int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  double ms = ((static_cast<double>(days) * 24 + h) * 60 + mi) * 60000.0 + sec * 1000.0;
  std::string rest = text.substr(static_cast<std::size_t>(consumed));
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    int oh = 0, om = 0;
    if (std::sscanf(rest.c_str() + 1, "%2d:%2d", &oh, &om) >= 1) {
      double offset = (oh * 60.0 + om) * 60000.0;
      // Local time ahead of UTC is moved back: 10:00+02:00 loses 7200000 ms and becomes 08:00 UTC.
      ms += rest[0] == '+' ? -offset : offset;
    }
  }
  return static_cast<std::int64_t>(ms);
}

void wipeJson(Json& value) noexcept {
  if (value.is_string()) {
    auto& s = value.get_ref<std::string&>();
    // Capacity, not size, so leftovers of a longer earlier value are covered too.
    crypto::wipeMemory(s.data(), s.capacity());
  } else if (value.is_array() || value.is_object()) {
    for (auto& child : value) wipeJson(child);
  }
}

}  // namespace zqr::client
