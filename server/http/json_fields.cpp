/*
 * Turns the text of a request body into checked C++ values. parseObject comes first and yields a
 * JSON object; the require and optional readers then take single fields out of it. They look
 * fields up through one helper that treats null like an absent field, so the optional forms answer
 * nullopt and the required ones end in missingField. A value of the wrong type or shape ends in
 * badField or a more specific 400. Both functions are noreturn, which is why the readers use a
 * value right after the check without an else branch.
 */
#include "http/json_fields.hpp"

#include "http/errors.hpp"

#include <algorithm>
#include <cctype>
#include "support/encoding.hpp"

namespace zqr::server::http {

void missingField(const char *field) {
  badRequest("missing_field", std::string("The request is missing “") + field + "”.");
}

void badField(const char *field) {
  badRequest("bad_field", std::string("The request’s “") + field + "” isn’t valid.");
}

// One pass with a counter, where brackets inside strings don't count and a backslash shields the
// character after it. For {"a":[1,"]"]} the depth goes 1, 2, skips the quoted bracket and returns
// 2. Mismatched kinds of brackets go unnoticed here; the parser refuses them later.
std::size_t nestingDepth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closing bracket with nothing open is ignored, as the unsigned depth would otherwise wrap
      // to a huge number.
      --depth;
    }
  }
  return deepest;
}

Json parseObject(const std::string &body) {
  if (body.empty()) return Json::object();
  // Checked on the text, before a tree is built: a body of nothing but brackets would
  // otherwise cost the parser's stack and a node per bracket before it is refused.
  if (nestingDepth(body) > kMaxJsonDepth) badRequest("bad_json", "The request body is nested too deeply.");
  // With exceptions switched off, a syntax error gives a discarded value instead of a throw, so it
  // has to be tested before anything else is asked of the result.
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded()) badRequest("bad_json", "The request body isn’t valid JSON.");
  if (!parsed.is_object()) badRequest("bad_json", "The request body must be a JSON object.");
  return parsed;
}

namespace {
// Null counts as absent for every reader built on this. The pointer leads into obj and is good
// only while obj lives unchanged.
const Json *find(const Json &obj, const char *field) {
  auto it = obj.find(field);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}
} // namespace

std::string requireString(const Json &obj, const char *field) {
  const Json *v = find(obj, field);
  if (!v) missingField(field);
  if (!v->is_string()) badField(field);
  return v->get<std::string>();
}

std::optional<std::string> optionalString(const Json &obj, const char *field) {
  const Json *v = find(obj, field);
  if (!v) return std::nullopt;
  if (!v->is_string()) badField(field);
  return v->get<std::string>();
}

// Decodes only to check the length: the caller gets the base64 text exactly as the client sent it,
// not the 64 bytes.
std::optional<std::string> optionalSignature(const Json &obj, const char *field) {
  const Json *v = find(obj, field);
  if (!v || v->is_null()) return std::nullopt;
  if (requireBase64(obj, field).size() != 64) badField(field);
  return v->get<std::string>();
}

std::int64_t requireInt(const Json &obj, const char *field) {
  auto v = optionalInt(obj, field);
  if (!v) missingField(field);
  return *v;
}

// Takes whole numbers written as floats too: 3.0 gives 3, while 2.5 and 1e16 are refused.
std::optional<std::int64_t> optionalInt(const Json &obj, const char *field) {
  const Json *v = find(obj, field);
  if (!v) return std::nullopt;
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) {
    double d = v->get<double>();
    // The range is tested before the cast because converting a double outside the int64 range is
    // undefined. Within 9.0e15 a double still holds every whole number exactly.
    if (d >= -9.0e15 && d <= 9.0e15 && d == static_cast<double>(static_cast<std::int64_t>(d)))
      return static_cast<std::int64_t>(d);
  }
  badField(field);
}

bool requireBool(const Json &obj, const char *field) {
  auto v = optionalBool(obj, field);
  if (!v) missingField(field);
  return *v;
}

std::optional<bool> optionalBool(const Json &obj, const char *field) {
  const Json *v = find(obj, field);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) badField(field);
  return v->get<bool>();
}

// Returns a reference into obj, so obj must outlive its use.
const Json &requireObject(const Json &obj, const char *field) {
  const Json *v = find(obj, field);
  if (!v) missingField(field);
  if (!v->is_object()) badField(field);
  return *v;
}

std::vector<std::uint8_t> requireBase64(const Json &obj, const char *field) {
  std::string text = requireString(obj, field);
  auto bytes = support::decodeBase64(text);
  if (!bytes) badRequest("bad_base64", std::string("The request’s “") + field + "” isn’t valid base64.");
  return std::move(*bytes);
}

// Checks form only: whether the decoded n and c make sense together is not looked at. Extra fields
// are tolerated here and dropped by requireEnvelope.
void checkEnvelope(const Json &value, const char *field) {
  if (!value.is_object()) badField(field);
  auto v = value.find("v");
  auto n = value.find("n");
  auto c = value.find("c");
  if (v == value.end() || !v->is_number_integer() || v->get<std::int64_t>() < 1) badField(field);
  if (n == value.end() || !n->is_string() || !support::decodeBase64(n->get<std::string>())) badField(field);
  if (c == value.end() || !c->is_string() || !support::decodeBase64(c->get<std::string>())) badField(field);
}

Json requireEnvelope(const Json &obj, const char *field) {
  const Json *v = find(obj, field);
  if (!v) missingField(field);
  checkEnvelope(*v, field);
  return {{"v", v->at("v")}, {"n", v->at("n")}, {"c", v->at("c")}};
}

// Hyphens must stand at 8, 13, 18 and 23, and the other 32 places must be hexadecimal digits.
// Either case passes, and the version digits aren't checked.
bool isUuid(const std::string &text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// The id comes back as sent, without changing its case, so two spellings of one UUID stay
// different strings.
std::string requireId(const Json &obj, const char *field) {
  std::string id = requireString(obj, field);
  if (!isUuid(id)) badField(field);
  return id;
}

} // namespace zqr::server::http
