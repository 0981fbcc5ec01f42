/*
 * Talks to the OpenID Connect provider in both halves of a sign-in. authorizationUrl builds the
 * address the browser is sent to; redeem later posts the returned code to the token endpoint,
 * picks the key set by the token's key id and hands both to verifyIdToken. Both get their
 * addresses from endpoints, which reads the discovery document once and then answers from memory.
 * The endpoints and keys are shared under one mutex, which is released while requests run.
 */
#include "idp/oidc_client.hpp"

#include "crypto/encoding.hpp"
#include "idp/urls.hpp"
#include "runtime/http.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <ctime>

namespace zqr::server::idp {

namespace {

using Json = nlohmann::json;
constexpr auto kKeyRefetchGap = std::chrono::minutes(1);
constexpr std::size_t kMaxAnswer = 256 * 1024;

// Timeouts are in seconds. Redirects are not followed, so a 3xx answer fails the callers' test for
// 200 and no request goes to an address that parts has not checked.
httplib::Client clientFor(const SplitUrl &url) {
  httplib::Client client(url.origin);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  client.set_follow_location(false);
  return client;
}

SplitUrl parts(const std::string &url, const char *what) {
  auto split = splitUrl(url);
  if (!split) throw ProviderError(std::string("the provider's ") + what + " is not an http(s) address");
  // The token answer carries the ID token, the key set decides which tokens are believed:
  // neither may travel in the clear, except to a provider on this machine.
  if (!isSecureOrLoopback(*split))
    throw ProviderError(std::string("the provider's ") + what + " must be an https address");
  return *split;
}

Json fetchJson(const std::string &url, const char *what) {
  auto split = parts(url, what);
  auto client = clientFor(split);
  auto res = client.Get(split.path);
  if (!res) throw ProviderError(std::string("could not reach the provider for its ") + what);
  if (res->status != 200 || res->body.size() > kMaxAnswer)
    throw ProviderError(std::string("the provider answered ") + std::to_string(res->status) + " for its " + what);
  // With exceptions off, malformed text gives a discarded value, which is not an object; one test
  // thus catches both bad JSON and JSON of another kind.
  Json doc = Json::parse(res->body, nullptr, false);
  if (!doc.is_object()) throw ProviderError(std::string("the provider's ") + what + " is not JSON");
  return doc;
}

std::string field(const Json &doc, const char *name) {
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_string() || it->get<std::string>().empty())
    throw ProviderError(std::string("the discovery document lacks ") + name);
  return it->get<std::string>();
}

} // namespace

OidcClient::OidcClient(IdpSettings settings) : settings_(std::move(settings)) {}

// A failure throws before anything is stored, so the next call tries again. Concurrent first calls
// may each fetch the document.
OidcClient::Endpoints OidcClient::endpoints() {
  {
    std::lock_guard lock(mutex_);
    if (endpoints_) return *endpoints_;
  }
  // Trailing slashes are dropped only for building the address, to avoid a double slash; the
  // issuer comparison below uses the setting as written.
  std::string base = settings_.issuer;
  while (!base.empty() && base.back() == '/') base.pop_back();
  Json doc = fetchJson(base + "/.well-known/openid-configuration", "discovery document");
  // A document naming another issuer is not this provider's.
  if (field(doc, "issuer") != settings_.issuer) throw ProviderError("the discovery document names another issuer");
  Endpoints found{field(doc, "authorization_endpoint"), field(doc, "token_endpoint"), field(doc, "jwks_uri")};
  // Called for their exceptions only: an endpoint with an unacceptable address must not get into
  // the cache.
  parts(found.authorization, "authorization endpoint");
  parts(found.token, "token endpoint");
  parts(found.jwks, "key set");
  std::lock_guard lock(mutex_);
  endpoints_ = found;
  return found;
}

std::string OidcClient::authorizationUrl(const std::string &state, const std::string &nonce,
                                         const std::string &challenge) {
  std::string url = endpoints().authorization;
  // The endpoint may already carry a query, which is then extended rather than started anew.
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += formEncode({{"response_type", "code"},
                     {"client_id", settings_.clientId},
                     {"redirect_uri", settings_.redirectUri},
                     {"scope", "openid email profile"},
                     {"state", state},
                     {"nonce", nonce},
                     {"code_challenge", challenge},
                     {"code_challenge_method", "S256"}});
  return url;
}

// An empty key id accepts whatever set is cached. Within a minute of the last successful fetch the
// old set is returned even if it lacks the key, so tokens with made-up key ids cannot cause a
// fetch each; verification then decides. Callers share ownership, so a set stays alive while
// another thread replaces it.
std::shared_ptr<const KeySet> OidcClient::keysFor(const std::string &kid) {
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    bool fresh = keys_ && (kid.empty() || keys_->hasKey(kid));
    if (keys_ && (fresh || now - keysFetched_ < kKeyRefetchGap)) return keys_;
  }
  auto keys = std::make_shared<const KeySet>(KeySet::parse(fetchJson(endpoints().jwks, "key set").dump()));
  std::lock_guard lock(mutex_);
  keys_ = keys;
  keysFetched_ = now;
  return keys;
}

IdClaims OidcClient::redeem(const std::string &code, const std::string &codeVerifier, const std::string &nonce) {
  auto split = parts(endpoints().token, "token endpoint");
  // The redirect address repeats the one in authorizationUrl, since the provider compares the two.
  std::vector<std::pair<std::string, std::string>> form = {{"grant_type", "authorization_code"},
                                                           {"code", code},
                                                           {"redirect_uri", settings_.redirectUri},
                                                           {"code_verifier", codeVerifier}};
  httplib::Headers headers;
  if (settings_.clientSecret.empty()) {
    form.emplace_back("client_id", settings_.clientId);
  } else {
    // Each half is encoded before joining, so a colon inside the client id becomes %3A and cannot
    // be taken for the separator.
    std::string pair = runtime::urlEncode(settings_.clientId) + ":" + runtime::urlEncode(settings_.clientSecret);
    headers.emplace("Authorization", "Basic " + crypto::toBase64(crypto::textBytes(pair)));
  }
  auto client = clientFor(split);
  auto res = client.Post(split.path, headers, formEncode(form), "application/x-www-form-urlencoded");
  if (!res) throw ProviderError("could not reach the provider's token endpoint");
  if (res->status != 200 || res->body.size() > kMaxAnswer)
    throw ProviderError("the token endpoint answered " + std::to_string(res->status));
  Json answer = Json::parse(res->body, nullptr, false);
  if (!answer.is_object() || !answer.contains("id_token") || !answer["id_token"].is_string())
    throw ProviderError("the token endpoint sent no ID token");
  std::string token = answer["id_token"].get<std::string>();
  // The fields are set by position; the clock skew keeps its default of 120 seconds.
  TokenExpectations expect{settings_.issuer, settings_.clientId, nonce, static_cast<std::int64_t>(std::time(nullptr))};
  return verifyIdToken(token, *keysFor(tokenKeyId(token)), expect);
}

} // namespace zqr::server::idp
