/*
 * Holds the transport-independent parts of a request and an answer: splitting and decoding a
 * target, looking up headers, and setting an answer's body. An answer has either a whole body or a
 * piece-by-piece one, and set_content and stream each clear the other, so the last call wins.
 */
#include "http/message.hpp"

#include <cctype>

namespace zqr::server::http {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; `plusIsSpace` for query components (form encoding).
std::string decode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plusIsSpace && c == '+' ? ' ' : c);
  }
  return out;
}
} // namespace

// When one name is a prefix of the other the shorter sorts first; names equal but for case compare
// as equivalent, which lets the multimap group them.
bool NameLess::operator()(std::string_view a, std::string_view b) const {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Equal names keep the order they were added in, so index counts occurrences from 0. The static
// empty string gives a missing header something valid to refer to.
const std::string &headerValue(const Headers &headers, const std::string &name, std::size_t index) {
  static const std::string none;
  auto [it, end] = headers.equal_range(name);
  for (; it != end; ++it, --index)
    if (index == 0) return it->second;
  return none;
}

std::string Request::get_param_value(const std::string &name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

void Response::set_header(const std::string &name, const std::string &value) {
  // Erases first because the multimap would otherwise keep the old values beside the new one.
  headers.erase(name);
  headers.emplace(name, value);
}

void Response::set_content(std::string content, const std::string &contentType) {
  body = std::move(content);
  pieces = nullptr;
  piecesLength.reset();
  set_header("Content-Type", contentType);
}

void Response::stream(const std::string &contentType, BodyPieces next, std::optional<std::size_t> length) {
  body.clear();
  pieces = std::move(next);
  piecesLength = length;
  set_header("Content-Type", contentType);
}

// Splits before decoding, so an encoded "&" or "=" stays part of its value. "/a%20b?x=1+2&&y"
// gives the path "/a b", x as "1 2" and y as an empty string. A false return leaves path and
// params untouched.
bool parseTarget(std::string_view target, std::string &path, Params &params) {
  if (target.empty() || target.front() != '/') return false;
  auto question = target.find('?');
  // A plus sign in the path is literal; only query parts read it as a space.
  path = decode(target.substr(0, question), false);
  params.clear();
  if (question == std::string_view::npos) return true;
  std::string_view query = target.substr(question + 1);
  auto hash = query.find('#');
  if (hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string key = decode(pair.substr(0, eq), true);
    std::string value = eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1), true);
    params.emplace(std::move(key), std::move(value));
  }
  return true;
}

} // namespace zqr::server::http
