// zqr totp: the current one-time code of a secret or otpauth:// link.
#include <iostream>
#include <string>

#include "command_registry.hpp"
#include "crypto/bytes.hpp"
#include "items/otp.hpp"

namespace {

zqr::cli::CommandRegistration reg([](CLI::App& app, zqr::cli::GlobalOptions&) {
  auto secret = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand("totp", "Print the current one-time code and the seconds it stays valid");
  cmd->add_option("SECRET_OR_URI", *secret,
                  "Base32 secret or otpauth:// link; \"-\" reads it from standard input "
                  "(keeps it out of the process list and shell history)")
      ->required();
  cmd->callback([secret] {
    zqr::SecretString stored(*secret);
    // The option's string stays alive as long as the callback does, so it is wiped as soon as the
    // SecretString has its copy.
    zqr::crypto::wipeMemory(secret->data(), secret->size());
    if (stored.view() == "-") {
      // The "-" was only a marker; the first line of standard input takes its place, and further
      // lines are not read.
      stored.clear();
      std::getline(std::cin, stored);
    }
    const auto code = zqr::items::totpCode(stored.view());
    // Checked before anything is printed, so bad input leaves standard output empty.
    if (!code) throw zqr::cli::UserError("Not a valid one-time password secret.");
    std::cout << code->code << "\n" << code->remain << "s left\n";
  });
});

}  // namespace
