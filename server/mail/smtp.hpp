#pragma once
// Real mail through an SMTP server (libcurl). The URL names the server, e.g.
// "smtp://mail.example.com:587" or "smtps://..."; a password, when needed, comes from
// the environment variable ZENTROVALE_SMTP_PASSWORD rather than the command line.
// TLS is required (STARTTLS or smtps) unless the server is on this machine and no
// password is configured.
#include "mail/mailer.hpp"

namespace zqr::server::mail {

class SmtpMailer : public Mailer {
public:
  SmtpMailer(std::string url, std::string from);
  void send(const Message &msg) override;

private:
  std::string url_;
  std::string from_;
  std::string envelopeFrom_;
};

// Whether the URL's host is this machine (localhost, 127.x.x.x, [::1]).
bool isLoopbackSmtpUrl(const std::string &url);

// The bare address of "Name <addr>" (or the text itself).
std::string bareAddress(const std::string &mailbox);

} // namespace zqr::server::mail
