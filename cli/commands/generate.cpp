// zqr generate: one password, passphrase or PIN, optionally with its strength.
#include <iostream>

#include "command_registry.hpp"
#include "items/generator.hpp"
#include "items/strength.hpp"

namespace {

// The switches are stored as the user types them, mostly in the negative, and are turned round
// when the generator's options are filled in.
struct GenerateArgs {
  std::string mode = "random";
  // The range check applies only to a value that is typed, so 0 can't come from the command line
  // and reliably means that --length was not given.
  int length = 0;  // 0: the default length
  int words = 4;
  int digits = 6;
  bool noSymbols = false;
  bool noNumbers = false;
  bool allowSimilar = false;
  std::string separator = "-";
  bool noCapitalize = false;
  std::string exclude;
  bool strength = false;
};

zqr::cli::CommandRegistration reg([](CLI::App& app, zqr::cli::GlobalOptions&) {
  auto args = std::make_shared<GenerateArgs>();
  auto* cmd = app.add_subcommand("generate", "Generate a password, passphrase or PIN");
  cmd->add_option("--mode", args->mode, "random, memorable or pin (default: random)")
      ->check(CLI::IsMember({"random", "memorable", "pin"}));
  cmd->add_option("--length", args->length, "Characters of a random password (default: 20)")
      ->check(CLI::Range(1, 1024));
  cmd->add_option("--words", args->words, "Words of a memorable passphrase (default: 4)")->check(CLI::Range(1, 64));
  cmd->add_option("--digits", args->digits, "Digits of a PIN (default: 6)")->check(CLI::Range(1, 64));
  cmd->add_flag("--no-symbols", args->noSymbols, "Random: no symbols");
  cmd->add_flag("--no-numbers", args->noNumbers, "Random: no digits; memorable: no trailing number");
  cmd->add_flag("--allow-similar", args->allowSimilar, "Random: also use look-alike characters (l, I, O, 0, 1)");
  cmd->add_option("--separator", args->separator, "Memorable: text between words (default: -)");
  cmd->add_flag("--no-capitalize", args->noCapitalize, "Memorable: keep words in lower case");
  cmd->add_option("--exclude", args->exclude, "Random: characters never to use");
  cmd->add_flag("--strength", args->strength, "Also print the strength estimate");

  cmd->callback([args] {
    // Starting from the library's defaults matters for the length, which is overwritten only when
    // one was given.
    zqr::items::GeneratorOptions o = zqr::items::defaultGeneratorOptions();
    // The option check has already limited the text to the three known modes, so the fallback only
    // satisfies the optional.
    o.mode = zqr::items::parseGeneratorMode(args->mode).value_or(zqr::items::GeneratorMode::random);
    if (args->length > 0) o.length = args->length;
    o.words = args->words;
    // Mind the names: the number of PIN digits goes into pin, while digits in the generator's
    // options is a yes-or-no switch.
    o.pin = args->digits;
    o.symbols = !args->noSymbols;
    o.digits = !args->noNumbers;
    // The sense is reversed: similar is true by default, which keeps look-alike characters out,
    // and --allow-similar makes it false.
    o.similar = !args->allowSimilar;
    o.sep = args->separator;
    o.cap = !args->noCapitalize;
    o.exclude = args->exclude;

    const std::string password = zqr::items::generatePassword(o);
    // An empty result is taken to mean that no characters were left to choose from, and becomes an
    // error before anything is printed.
    if (password.empty()) throw zqr::cli::UserError("Pick at least one character set.");
    // The password has the first line to itself; the strength estimate, when asked for, follows on
    // a second line.
    std::cout << password << "\n";
    if (args->strength) {
      const auto s = zqr::items::estimateStrength(password);
      std::cout << s.label << " \u00B7 ~" << s.bits << " bits\n";
    }
  });
});

}  // namespace
