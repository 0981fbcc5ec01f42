#pragma once
// Development mail: every message becomes one .eml file in a directory, where people
// (and the tests) read it.
#include "mail/mailer.hpp"

#include <filesystem>

namespace zqr::server::mail {

class OutboxMailer : public Mailer {
public:
  OutboxMailer(std::filesystem::path dir, std::string from);
  void send(const Message &msg) override;

private:
  std::filesystem::path dir_;
  std::string from_;
};

} // namespace zqr::server::mail
