/*
 * Draws passwords, word phrases and PINs with randInt, and holds two process-wide settings.
 * generatePassword picks the maker by mode; random mode pools its character sets and redraws until
 * the result covers each set or the tries run out. Options start from defaultGeneratorOptions,
 * which takes its length from the shared setting, and generatorOptionsFromJson lays a caller's
 * JSON over them. The settings are atomics, so threads may read and set them without a lock.
 */
#include "items/generator.hpp"

#include <sodium.h>

#include <algorithm>
#include <atomic>

#include "items/random.hpp"
#include "items/wordlist.hpp"

namespace zqr::items {
namespace {

std::atomic<int> gGenLength{20};
std::atomic<int> gClipboardClearSec{90};

// Rejected candidates are secrets too; they do not linger in freed memory.
void wipe(std::string& s) {
  // clear() alone resets the size and leaves the characters in the buffer. The erase has to come
  // first, while size() still tells how much to overwrite.
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

std::string withoutExcluded(std::string set, std::string_view exclude) {
  std::erase_if(set, [&](char c) { return exclude.find(c) != std::string_view::npos; });
  return set;
}

std::string randomPassword(const GeneratorOptions& o) {
  const std::vector<std::string> sets = randomCharacterSets(o);
  std::string pool;
  for (const auto& s : sets) pool += s;
  if (pool.empty()) return {};
  // A negative length would turn into a huge size_t, so it counts as 0.
  const size_t length = static_cast<size_t>(std::max(o.length, 0));
  auto draw = [&] {
    std::string out(length, '\0');
    // One shared pool gives each character the same chance, whatever its set; with the defaults it
    // holds 25 + 24 + 8 + 14 = 71 characters.
    for (char& c : out) c = pool[randInt(static_cast<int64_t>(pool.size()))];
    return out;
  };
  auto coversEverySet = [&](const std::string& candidate) {
    return std::all_of(sets.begin(), sets.end(), [&](const std::string& set) {
      return candidate.find_first_of(set) != std::string::npos;
    });
  };
  // Whole candidates are redrawn rather than patched, so no position or character is favoured. At
  // length 4 with the default sets about 6 draws in 100 cover all four, so the tries nearly always
  // suffice; if they run out, the last draw is returned unchecked.
  for (int attempt = 0; attempt < kCoverageTries; ++attempt) {
    std::string candidate = draw();
    // Too few characters can never cover the sets: length 3 with four sets takes the first draw.
    if (length < sets.size() || coversEverySet(candidate)) return candidate;
    wipe(candidate);
  }
  return draw();
}

std::string memorablePassword(const GeneratorOptions& o) {
  const auto words = effLargeWordlist();
  std::string out;
  for (int i = 0; i < o.words; ++i) {
    if (i > 0) out += o.sep;
    std::string word(words[randInt(static_cast<int64_t>(words.size()))]);
    if (o.cap && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
    out += word;
  }
  // The separator goes in only after a word, so four words end in "-7" while zero words give just
  // "7". The number is not padded.
  if (o.digits) {
    if (o.words > 0) out += o.sep;
    out += std::to_string(randInt(100));
  }
  return out;
}

std::string pinCode(const GeneratorOptions& o) {
  std::string out;
  for (int i = 0; i < o.pin; ++i) out += static_cast<char>('0' + randInt(10));
  return out;
}

template <typename T>
void readMember(const nlohmann::json& v, const char* key, T& into) {
  auto it = v.find(key);
  if (it == v.end()) return;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) into = it->template get<bool>();
  } else if constexpr (std::is_same_v<T, int>) {
    // The range is tested on the 64-bit value, before it is narrowed to int: 5,000,000 keeps the
    // default, and so does 20.0, which is not an integer in JSON terms.
    if (it->is_number_integer() && it->template get<int64_t>() >= -1'000'000 && it->template get<int64_t>() <= 1'000'000)
      into = it->template get<int>();
  } else {
    if (it->is_string()) into = it->template get<std::string>();
  }
}

}  // namespace

std::string_view generatorModeName(GeneratorMode mode) {
  switch (mode) {
    case GeneratorMode::memorable: return "memorable";
    case GeneratorMode::pin: return "pin";
    case GeneratorMode::random: break;
  }
  return "random";
}

std::optional<GeneratorMode> parseGeneratorMode(std::string_view name) {
  if (name == "random") return GeneratorMode::random;
  if (name == "memorable") return GeneratorMode::memorable;
  if (name == "pin") return GeneratorMode::pin;
  return std::nullopt;
}

std::vector<std::string> randomCharacterSets(const GeneratorOptions& o) {
  std::vector<std::string> sets;
  auto add = [&](std::string set) {
    set = withoutExcluded(std::move(set), o.exclude);
    // No candidate can contain a character of an empty set, so keeping one would use up all the
    // tries in randomPassword.
    if (!set.empty()) sets.push_back(std::move(set));
  };
  add(std::string(kLowerSet) + (o.similar ? "" : std::string(kLowerSimilar)));
  add(std::string(kUpperSet) + (o.similar ? "" : std::string(kUpperSimilar)));
  if (o.digits) add(std::string(o.similar ? kDigitSet : kDigitSetAll));
  if (o.symbols) add(std::string(kSymbolSet));
  return sets;
}

std::string generatePassword(const GeneratorOptions& options) {
  switch (options.mode) {
    case GeneratorMode::memorable: return memorablePassword(options);
    case GeneratorMode::pin: return pinCode(options);
    case GeneratorMode::random: break;
  }
  return randomPassword(options);
}

GeneratorOptions defaultGeneratorOptions() {
  GeneratorOptions o;
  o.length = genLength();
  return o;
}

GeneratorOptions generatorOptionsFromJson(const nlohmann::json& value) {
  GeneratorOptions o = defaultGeneratorOptions();
  if (!value.is_object()) return o;
  if (auto mode = value.find("mode"); mode != value.end() && mode->is_string())
    o.mode = parseGeneratorMode(mode->get_ref<const std::string&>()).value_or(GeneratorMode::random);
  readMember(value, "length", o.length);
  readMember(value, "words", o.words);
  readMember(value, "pin", o.pin);
  readMember(value, "digits", o.digits);
  readMember(value, "symbols", o.symbols);
  readMember(value, "similar", o.similar);
  readMember(value, "cap", o.cap);
  readMember(value, "sep", o.sep);
  readMember(value, "exclude", o.exclude);
  return o;
}

nlohmann::json toJson(const GeneratorOptions& o) {
  return {{"mode", generatorModeName(o.mode)},
          {"length", o.length},
          {"words", o.words},
          {"pin", o.pin},
          {"digits", o.digits},
          {"symbols", o.symbols},
          {"similar", o.similar},
          {"cap", o.cap},
          {"sep", o.sep},
          {"exclude", o.exclude}};
}

int genLength() { return gGenLength.load(); }
void setGenLength(int length) { gGenLength.store(length); }
int clipboardClearSec() { return gClipboardClearSec.load(); }
void setClipboardClearSec(int seconds) { gClipboardClearSec.store(seconds); }

std::string clearSuffix() {
  // Read once, so the test and the text agree even if another thread changes the setting in
  // between.
  const int seconds = clipboardClearSec();
  return seconds > 0 ? " \u00B7 clears in " + std::to_string(seconds) + "s" : std::string();
}

}  // namespace zqr::items
