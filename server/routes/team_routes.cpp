// The organisation itself: its record, name and logo, policies, activity log (and its
// stream for audit tools), reports,
// and the member's own Travel Mode switch.
#include "crypto/encoding.hpp"
#include "http/errors.hpp"
#include "routes/common.hpp"
#include "routes/routes.hpp"
#include "store/accounts.hpp"
#include "store/activity.hpp"
#include "store/policies.hpp"
#include "store/team_record.hpp"
#include "store/teams.hpp"

namespace zqr::server::routes {

using namespace http;

namespace {

// The app draws logos at 128 × 128 and sends at most 150 000 characters.
constexpr std::size_t kMaxLogoChars = 200000;
constexpr std::int64_t kActivityEntries = 1000;
constexpr std::int64_t kEventsPerPage = 1000; // the most one page of the audit stream holds

// Logs through the context's own connection, so an entry written by patchTeam or putPolicies
// belongs to the transaction they hold open: it commits with the change or vanishes with it. Call
// it before tx.commit().
void record(Context &ctx, const char *action, const std::string &kind, const std::string &id,
            const std::string &name = {}) {
  const auto &p = ctx.principal();
  store::recordActivity(ctx.db(), {p.accountId, p.teamId, action, ctx.ip(), kind, id, name});
}

// A logo is a base64 data URL of a PNG, JPEG or WebP picture whose bytes really are one;
// anything else (SVG with its scripts included) is refused.
std::string checkLogo(const std::string &logo) {
  struct Kind {
    const char *prefix;
    bool (*matches)(const crypto::Bytes &);
  };
  // The prefix the client declares picks the row, and that row's check looks at the leading bytes.
  // Each size test comes first in its condition, which keeps the indexing inside short or empty
  // input.
  static const Kind kinds[] = {
      {"data:image/png;base64,",
       [](const crypto::Bytes &b) { return b.size() > 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G'; }},
      {"data:image/jpeg;base64,",
       [](const crypto::Bytes &b) { return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }},
      {"data:image/webp;base64,",
       [](const crypto::Bytes &b) {
         // RIFF is a container for several formats, so the name at bytes 8 to 11 must match too;
         // bytes 4 to 7 hold a length that varies and are skipped.
         return b.size() > 12 && std::equal(b.begin(), b.begin() + 4, "RIFF") &&
                std::equal(b.begin() + 8, b.begin() + 12, "WEBP");
       }},
  };
  if (logo.size() > kMaxLogoChars) badRequest("bad_logo", "That picture is too big for a logo.");
  for (const auto &k : kinds) {
    std::string prefix = k.prefix;
    if (logo.compare(0, prefix.size(), prefix) != 0) continue;
    crypto::Bytes bytes;
    try {
      bytes = crypto::fromBase64(logo.substr(prefix.size()));
    } catch (const std::exception &) {
      badRequest("bad_logo", "That picture could not be read.");
    }
    // The declared type has to agree with the content: JPEG bytes sent under the image/png prefix
    // end here, without trying the other rows.
    if (!k.matches(bytes)) badRequest("bad_logo", "That picture could not be read.");
    return logo;
  }
  badRequest("bad_logo", "A logo must be a PNG, JPEG or WebP picture.");
}

void getTeam(Context &ctx) {
  const auto &p = ctx.principal();
  ctx.json(200, store::teamRecord(ctx.db(), p.teamId, p.accountId));
}

// Name and logo share one transaction, so a request with a good name and a refused logo changes
// neither. The team id comes from the administrator check, not from the request.
void patchTeam(Context &ctx) {
  const Json &body = ctx.body();
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto admin = store::requireAdmin(db, ctx.principal().accountId);
  bool changed = false;
  if (body.contains("name")) {
    std::string name = cleanText(requireString(body, "name"), 100);
    if (name.empty()) badRequest("bad_name", "Enter a name.");
    db.execute("UPDATE teams SET name = ?2 WHERE id = ?1", admin.teamId, name);
    record(ctx, "team.renamed", "team", admin.teamId, name);
    changed = true;
  }
  if (body.contains("logo")) {
    // Stays empty for an explicit null, which clears the stored logo; leaving the field out keeps
    // the logo as it is.
    std::optional<std::string> logo;
    if (!body["logo"].is_null()) logo = checkLogo(requireString(body, "logo"));
    db.execute("UPDATE teams SET logo = ?2 WHERE id = ?1", admin.teamId, logo);
    record(ctx, "team.logo_changed", "team", admin.teamId);
    changed = true;
  }
  if (!changed) badRequest("missing_field", "The request changes nothing.");
  tx.commit();
  ctx.noContent();
}

void putPolicies(Context &ctx) {
  Json saved = store::checkPolicies(ctx.body());
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto admin = store::requireAdmin(db, ctx.principal().accountId);
  db.execute("UPDATE teams SET policies = ?2 WHERE id = ?1", admin.teamId, saved.dump());
  record(ctx, "team.policies_changed", "team", admin.teamId);
  tx.commit();
  ctx.noContent();
}

void getActivity(Context &ctx) {
  auto &db = ctx.db();
  auto admin = store::requireAdmin(db, ctx.principal().accountId);
  ctx.json(200, {{"activity", store::teamActivity(db, admin.teamId, kActivityEntries)}});
}

// The organisation's log for audit tools: newline-delimited JSON, oldest first, from the
// entry after `since` (a cursor of an earlier line; none: from the first).
void getEvents(Context &ctx) {
  std::int64_t after = 0;
  if (auto since = ctx.query("since"); since && !since->empty()) {
    // Eighteen digits at most, so the largest cursor, 999999999999999999, still fits 64 bits and
    // std::stoll cannot overflow. The digit test also turns away signs and spaces, which
    // std::stoll would accept.
    if (since->size() > 18 || since->find_first_not_of("0123456789") != std::string::npos)
      badRequest("bad_field", "The cursor isn’t valid.");
    after = std::stoll(*since);
  }
  std::int64_t limit = kEventsPerPage;
  if (auto asked = ctx.query("limit"); asked && !asked->empty()) {
    if (asked->size() > 4 || asked->find_first_not_of("0123456789") != std::string::npos || std::stoll(*asked) < 1)
      badRequest("bad_field", "The limit isn’t valid.");
    // Asking for 5000 passes the check above and is lowered to 1000; 0 and five-digit values are
    // refused there instead.
    limit = std::min<std::int64_t>(std::stoll(*asked), kEventsPerPage);
  }
  auto &db = ctx.db();
  auto admin = store::requireAdmin(db, ctx.principal().accountId);
  std::string lines;
  // dump() without an indent writes no line breaks and escapes those inside strings, so each entry
  // stays on one line. No new entries give an empty body, not an error.
  for (const auto &entry : store::teamActivityAfter(db, admin.teamId, after, limit)) lines += entry.dump() + "\n";
  ctx.bytes(std::move(lines), "application/x-ndjson");
}

void getReports(Context &ctx) {
  auto &db = ctx.db();
  auto admin = store::requireAdmin(db, ctx.principal().accountId);
  ctx.json(200, store::teamReports(db, admin.teamId));
}

// Needs no administrator: the account and team come from the caller's principal, so members switch
// only themselves. The answer is read after the commit and shows the new state.
void putMyTravel(Context &ctx) {
  const auto &p = ctx.principal();
  bool on = requireBool(ctx.body(), "on");
  auto &db = ctx.db();
  db::Transaction tx(db);
  setTravel(ctx, p.teamId, p.accountId, on);
  tx.commit();
  ctx.json(200, store::meRecord(db, p.accountId));
}

} // namespace

// The two administrator writes carry a guard besides the requireAdmin in their handlers; the
// administrator reads rely on the handler's check alone.
void addTeamRoutes(Router &router) {
  router.add("GET", "/v1/team", getTeam);
  router.add("PATCH", "/v1/team", patchTeam, {.guard = adminGuard()});
  router.add("PUT", "/v1/team/policies", putPolicies, {.guard = adminGuard()});
  router.add("GET", "/v1/team/activity", getActivity);
  router.add("GET", "/v1/team/events", getEvents);
  router.add("GET", "/v1/team/reports", getReports);
  router.add("PUT", "/v1/me/travel", putMyTravel);
}

} // namespace zqr::server::routes
