#pragma once
// Passwords, passphrases and PINs from the cryptographic random source, and the
// two process-wide settings that follow the organisation's policies.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zqr::items {

enum class GeneratorMode { random, memorable, pin };

std::string_view generatorModeName(GeneratorMode mode);                  // "random", "memorable", "pin"
std::optional<GeneratorMode> parseGeneratorMode(std::string_view name);  // nothing when unknown

struct GeneratorOptions {
  GeneratorMode mode = GeneratorMode::random;
  int length = 20;        // random: characters
  int words = 4;          // memorable: words
  int pin = 6;            // pin: digits
  bool digits = true;     // random: use digits; memorable: append a number 0-99
  bool symbols = true;    // random: use symbols
  bool similar = true;    // random: avoid look-alike characters (l, I, O, 0, 1)
  bool cap = true;        // memorable: capitalise each word
  std::string sep = "-";  // memorable: separator
  std::string exclude;    // random: characters never used
};

// Character sets of random mode, in order.
inline constexpr std::string_view kLowerSet = "abcdefghijkmnopqrstuvwxyz";
inline constexpr std::string_view kLowerSimilar = "l";
inline constexpr std::string_view kUpperSet = "ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::string_view kUpperSimilar = "IO";
inline constexpr std::string_view kDigitSet = "23456789";
inline constexpr std::string_view kDigitSetAll = "0123456789";
inline constexpr std::string_view kSymbolSet = "!@#$%^&*-_=+?.";

// Draws of random mode until every set in use is represented.
inline constexpr int kCoverageTries = 500;

// The sets in use for these options, excluded characters removed, empty sets dropped.
std::vector<std::string> randomCharacterSets(const GeneratorOptions& options);

// A password for the options; empty text when random mode has no characters left.
std::string generatePassword(const GeneratorOptions& options);

// The defaults, with `length` from the current genLength setting.
GeneratorOptions defaultGeneratorOptions();

// Options from a JSON object ({mode, length, words, pin, digits, symbols, similar,
// cap, sep, exclude}); members absent or of the wrong type keep the defaults.
GeneratorOptions generatorOptionsFromJson(const nlohmann::json& value);
nlohmann::json toJson(const GeneratorOptions& options);

// Process-wide settings refreshed from the signed-in account's policies: the
// default random length (20 until known) and the clipboard clear delay in
// seconds (90 until known; 0 means never clear).
int genLength();
void setGenLength(int length);
int clipboardClearSec();
void setClipboardClearSec(int seconds);

// " · clears in {seconds}s" while the clear delay is above 0, else empty text.
std::string clearSuffix();

}  // namespace zqr::items
