// Sign-in through the configured OpenID Connect provider: whether one is configured, the
// start route that sends the browser to it, and the callback that checks its answer and
// sends the browser back to the web client with a one-time sign-in ticket or an error code.
#include "clock.hpp"
#include "http/errors.hpp"
#include "idp/login_state.hpp"
#include "idp/urls.hpp"
#include "routes/idp_tickets.hpp"
#include "routes/routes.hpp"
#include "services.hpp"
#include "store/accounts.hpp"
#include "store/idp_links.hpp"

#include <cstdio>

namespace zqr::server::routes {

using namespace http;

namespace {

constexpr std::int64_t kLoginTtlMs = 10LL * 60 * 1000;

idp::OidcClient &provider(Context &ctx) {
  auto &client = ctx.services().idp;
  if (!client) throw HttpError(404, "not_found", "There is nothing at this address.");
  return *client;
}

// A web client address this service may send a browser back to: one of the configured
// app addresses or below it, with nothing that could lead a browser elsewhere.
bool allowedReturn(const std::vector<std::string> &apps, const std::string &url) {
  if (url.find_first_of("#\\ \t\r\n") != std::string::npos || url.find("..") != std::string::npos) return false;
  for (const auto &app : apps) {
    if (url.compare(0, app.size(), app) != 0) continue;
    if (url.size() == app.size() || app.back() == '/' || url[app.size()] == '/' || url[app.size()] == '?')
      return true;
  }
  return false;
}

void redirect(Context &ctx, const std::string &location) {
  auto &res = ctx.response();
  res.status = 302;
  res.set_header("Location", location);
  // The answer carries a ticket: never cached, never passed on as a referrer.
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
}

void backWithError(Context &ctx, const std::string &returnTo, const std::string &code, const std::string &email = {}) {
  std::vector<std::pair<std::string, std::string>> hash = {{"idp_error", code}};
  if (!email.empty()) hash.emplace_back("email", email);
  redirect(ctx, returnTo + "#" + idp::formEncode(hash));
}

void status(Context &ctx) { ctx.json(200, {{"configured", ctx.services().idp != nullptr}}); }

void start(Context &ctx) {
  auto &client = provider(ctx);
  const auto &cfg = ctx.services().config;
  std::string returnTo = ctx.query("return").value_or(cfg.idpApps.empty() ? std::string() : cfg.idpApps.front());
  if (!allowedReturn(cfg.idpApps, returnTo))
    badRequest("bad_return", "This sign-in can only return to the Zentrovale Vault web client.");
  const auto &secret = ctx.services().secret;
  std::string state = idp::sealLoginState(secret, {returnTo, nowMs() + kLoginTtlMs});
  try {
    redirect(ctx, client.authorizationUrl(state, idp::nonceFor(secret, state),
                                          idp::codeChallenge(idp::codeVerifierFor(secret, state))));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "identity provider: %s\n", e.what());
    backWithError(ctx, returnTo, "failed");
  }
}

void callback(Context &ctx) {
  auto &client = provider(ctx);
  auto &services = ctx.services();
  const auto &secret = services.secret;
  std::string state = ctx.query("state").value_or("");
  auto login = idp::openLoginState(secret, state);
  if (!login || !allowedReturn(services.config.idpApps, login->returnTo))
    badRequest("bad_state", "This sign-in didn’t start here. Start again from Zentrovale Vault.");
  const std::string &back = login->returnTo;
  if (login->expiresAt <= nowMs()) return backWithError(ctx, back, "expired");
  if (auto error = ctx.query("error")) {
    if (*error == "access_denied") return backWithError(ctx, back, "cancelled");
    // The provider's error code says what an operator must fix (a client set up wrongly).
    // It is the caller's text (anyone can call the callback): escaped, so it cannot forge log lines.
    std::fprintf(stderr, "identity provider answered with an error: %s\n", idp::printable(*error, 64).c_str());
    return backWithError(ctx, back, "failed");
  }
  std::string code = ctx.query("code").value_or("");
  if (code.empty()) return backWithError(ctx, back, "failed");

  idp::IdClaims claims;
  try {
    claims = client.redeem(code, idp::codeVerifierFor(secret, state), idp::nonceFor(secret, state));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "identity provider sign-in refused: %s\n", e.what());
    return backWithError(ctx, back, "failed");
  }
  std::string email = store::normalizeEmail(claims.email);
  if (!store::looksLikeEmail(email)) {
    std::fprintf(stderr, "identity provider sign-in refused: the ID token carries no usable e-mail address\n");
    return backWithError(ctx, back, "failed");
  }
  if (!claims.emailVerified) return backWithError(ctx, back, "unverified", email);

  store::IdpIdentity who{client.settings().issuer, claims.subject, email};
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto account = store::findSrpRecord(db, email);
  try {
    refuseOtherAccount(db, who, account ? account->accountId : std::string());
  } catch (const HttpError &) {
    return backWithError(ctx, back, "other_account", email);
  }
  std::string ticket = store::issueIdpTicket(db, who, nowMs() + services.config.idpTicketTtlMs);
  tx.commit();
  redirect(ctx, back + "#" + idp::formEncode({{"idp", ticket},
                                               {"email", email},
                                               {"name", claims.name},
                                               {"account", account ? "1" : "0"}}));
}

} // namespace

void addIdpRoutes(Router &router) {
  RouteOptions open{.auth = false};
  router.add("GET", "/v1/idp", status, open);
  router.add("GET", "/v1/idp/start", start, open);
  router.add("GET", "/v1/idp/callback", callback, open);
}

} // namespace zqr::server::routes
