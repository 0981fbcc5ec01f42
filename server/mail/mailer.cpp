/*
 * Assembles one plain-text e-mail, headers first, as a single string with CRLF line ends.
 * Addresses and subject lose their line breaks on the way in, while the body keeps its own and has
 * them rewritten.
 */
#include "mail/mailer.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"

#include <ctime>

namespace zqr::server::mail {

namespace {
// Header values must not carry line breaks (header injection through an address).
std::string headerValue(const std::string &value) {
  std::string out;
  for (char c : value)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// Non-ASCII subjects travel as an RFC 2047 encoded word.
std::string encodeSubject(const std::string &subject) {
  // One byte outside ASCII is enough to encode the whole subject.
  for (unsigned char c : subject)
    if (c >= 0x80) return "=?UTF-8?B?" + crypto::toBase64(crypto::textBytes(subject)) + "?=";
  return subject;
}

// "a\nb" becomes "a\r\nb".
std::string withCrlf(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}
} // namespace

std::string formatMessage(const Message &msg, const std::string &from) {
  char date[64];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  std::string out;
  out += "From: " + headerValue(from) + "\r\n";
  out += "To: " + headerValue(msg.to) + "\r\n";
  // Line breaks are removed before encoding, since afterwards they would be hidden inside the
  // base64 text.
  out += "Subject: " + encodeSubject(headerValue(msg.subject)) + "\r\n";
  out += std::string("Date: ") + date + "\r\n";
  out += "Message-ID: <" + crypto::randomToken(18) + "@zentrovale>\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/plain; charset=utf-8\r\n";
  out += "Content-Transfer-Encoding: 8bit\r\n";
  out += "\r\n";
  out += withCrlf(msg.text);
  // An empty body adds nothing here, because the blank line after the headers already ends in
  // CRLF.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

} // namespace zqr::server::mail
