/*
 * Delivers one message per call over SMTP with libcurl, using a fresh handle each time. send
 * formats the message, lets curl pull it through readChunk, and throws when the transfer fails.
 * Login data comes from the environment at each call, and together with the relay's address it
 * decides whether encryption is required.
 */
#include "mail/smtp.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zqr::server::mail {

namespace {
struct Upload {
  // Borrowed, so the string must outlive the transfer.
  const std::string *data;
  std::size_t offset = 0;
};

// Curl calls this until it returns 0, which ends the upload. With a 16384-byte buffer, a
// 40000-byte message goes out as 16384, 16384 and 7232 bytes, then 0.
std::size_t readChunk(char *buffer, std::size_t size, std::size_t count, void *user) {
  auto *up = static_cast<Upload *>(user);
  std::size_t room = size * count;
  std::size_t left = up->data->size() - up->offset;
  std::size_t n = std::min(room, left);
  std::memcpy(buffer, up->data->data() + up->offset, n);
  up->offset += n;
  return n;
}
} // namespace

bool isLoopbackSmtpUrl(const std::string &url) {
  // smtp://HOST[:PORT][/...]; an address with a user part is not a loopback host name.
  auto scheme = url.find("://");
  std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
  std::string host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.find('@') != std::string::npos) return false;
  if (!host.empty() && host.front() == '[') {
    // IPv6 hosts are handled before the cut at ":" below, which would split them.
    return host.rfind("[::1]", 0) == 0;
  }
  host = host.substr(0, host.find(':'));
  return host == "localhost" || host.rfind("127.", 0) == 0;
}

// "Name <box>" gives "box"; text without a proper pair of brackets is returned whole.
std::string bareAddress(const std::string &mailbox) {
  auto open = mailbox.find('<');
  auto close = mailbox.rfind('>');
  if (open != std::string::npos && close != std::string::npos && close > open)
    return mailbox.substr(open + 1, close - open - 1);
  return mailbox;
}

SmtpMailer::SmtpMailer(std::string url, std::string from)
    : url_(std::move(url)), from_(std::move(from)), envelopeFrom_(bareAddress(from_)) {}

void SmtpMailer::send(const Message &msg) {
  std::string payload = formatMessage(msg, from_);
  CURL *curl = curl_easy_init();
  if (!curl) throw std::runtime_error("smtp: curl_easy_init failed");
  curl_slist *recipients = curl_slist_append(nullptr, ("<" + bareAddress(msg.to) + ">").c_str());
  // Curl keeps only a pointer to this and to the recipient list, so both must last until
  // curl_easy_perform returns.
  Upload up{&payload};
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + envelopeFrom_ + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
  curl_easy_setopt(curl, CURLOPT_READDATA, &up);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  const char *password = std::getenv("ZENTROVALE_SMTP_PASSWORD");
  // Credentials never cross the network in the clear, and mail leaves the machine only
  // encrypted: plain SMTP is allowed only to a relay on this machine without a login.
  bool plainAllowed = !password && isLoopbackSmtpUrl(url_);
  // TRY uses TLS if the relay offers it and otherwise goes on in plain text; ALL fails without it.
  // A password that is set, even to an empty string, forces ALL on loopback too.
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(plainAllowed ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // Keeps curl from using signals for its timeouts, which matters in a multi-threaded process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (password) {
    const char *user = std::getenv("ZENTROVALE_SMTP_USER");
    curl_easy_setopt(curl, CURLOPT_USERNAME, user ? user : envelopeFrom_.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password);
  }
  CURLcode rc = curl_easy_perform(curl);
  // Freed before the result is checked, so the throw below leaks neither list nor handle.
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  // The curl message names the failure, never the recipient.
  if (rc != CURLE_OK) throw std::runtime_error(std::string("smtp: ") + curl_easy_strerror(rc));
}

} // namespace zqr::server::mail
