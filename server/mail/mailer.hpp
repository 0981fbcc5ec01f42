#pragma once
// Outgoing e-mail: one message to one address, plain text.
#include <string>

namespace zqr::server::mail {

struct Message {
  std::string to;
  std::string subject;
  std::string text;
};

// Builds the RFC 5322 text of a message (headers, blank line, CRLF body).
std::string formatMessage(const Message &msg, const std::string &from);

class Mailer {
public:
  virtual ~Mailer() = default;
  // Throws on failure; callers decide whether a failed mail fails the request.
  virtual void send(const Message &msg) = 0;
};

} // namespace zqr::server::mail
