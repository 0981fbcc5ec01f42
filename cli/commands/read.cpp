// zqr read: print the value a secret reference names, or its current one-time code.
#include <iostream>

#include "agent/agent_client.hpp"
#include "items/otp.hpp"
#include "org_lookup.hpp"
#include "output_format.hpp"
#include "references/secret_reference.hpp"

namespace zqr::cli {
namespace {

// `email`, which is inherited, picks the account; `reference` is what to read.
struct ReadArgs : UnlockFlags {
  std::string reference;
  bool otp = false;
  bool noNewline = false;
  bool json = false;
};

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  auto args = std::make_shared<ReadArgs>();
  auto* read = app.add_subcommand("read", "Print the value of a secret reference zqr://VAULT/ITEM/[SECTION/]FIELD");
  read->add_option("reference", args->reference, "zqr://VAULT/ITEM/FIELD (names or ids; %2F for a slash)")
      ->required();
  read->add_flag("--otp", args->otp, "Print the current one-time code of the field's secret");
  read->add_flag("-n", args->noNewline, "No newline after the value");
  addFormatOption(read, args->json);
  addUnlockFlags(read, *args);
  read->callback([args, &global] {
    parseReference(args->reference);  // a malformed reference fails before any password prompt
    auto values = agent::resolve(global, args->email, args->passwordStdin, {args->reference});
    // The value moves into a SecretString and the plain copy from the answer is overwritten at
    // once. One reference was asked for, so the first value is the one wanted.
    SecretString value(values.front());
    crypto::wipeMemory(values.front().data(), values.front().size());
    client::Json out{{"reference", args->reference}};
    if (args->otp) {
      // With --otp the stored secret is replaced by the code computed from it, so the secret
      // itself is never printed. The remaining time is added to `out`, and so shows only in the
      // JSON form.
      auto code = items::totpCode(value.view());
      if (!code) throw UserError(args->reference + " is not a one-time password secret.");
      value = SecretString(code->code);
      out["remain"] = code->remain;
    }
    if (args->json) {
      out["value"] = std::string(value.view());
      // Both the dumped text and the JSON object hold a copy of the value, so each is wiped after
      // printing.
      std::string text = out.dump(2);
      std::cout << text << "\n";
      crypto::wipeMemory(text.data(), text.size());
      client::wipeJson(out);
    } else {
      // -n applies to this text form only; the JSON form ends with a newline regardless.
      std::cout << value.view() << (args->noNewline ? "" : "\n");
    }
    std::cout.flush();
  });
});

}  // namespace
}  // namespace zqr::cli
