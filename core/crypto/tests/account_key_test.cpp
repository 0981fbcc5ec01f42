/*
 * Pins the text form of account keys: 16 secret bytes and a check byte, written as 28 base-32
 * characters in four groups of seven behind "ZQ1-". Most tests turn fixed bytes into canonical
 * text, alter that text and expect either the same secret back or one exact message. Secrets are
 * compared as hex so that a failure prints readable values. The Base32 and normalisation tests
 * then cover the two layers below on their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "crypto/account_key.hpp"
#include "crypto/encoding.hpp"
#include "error_message.hpp"
#include "test_bytes.hpp"

using namespace zqr::crypto;
using zqr::crypto::testing::byteRange;
using zqr::crypto::testing::errorMessageOf;

namespace {

const char* const wrongLength = "An account key has 28 characters after \u201cZQ1\u201d.";
const char* const typo = "That account key has a typo. Check it against your Recovery Kit.";

std::string canonicalOf(ByteView secret) { return std::string(formatAccountKey(secret).view()); }

}  // namespace

TEST(AccountKey, NewKeyHasTheTextFormAndParsesBack) {
  for (int i = 0; i < 50; ++i) {
    const AccountKey key = newAccountKey();
    ASSERT_EQ(key.secret.size(), 16u);
    const std::string text(key.formatted.view());
    // 4 characters of prefix, 28 of key and 3 dashes make 35. Groups of seven put the dashes at 4
    // + 7 = 11, then at 19 and 27.
    ASSERT_EQ(text.size(), 35u);
    EXPECT_EQ(text.substr(0, 4), "ZQ1-");
    for (std::size_t dash : {11u, 19u, 27u}) EXPECT_EQ(text[dash], '-');
    EXPECT_EQ(toHex(parseAccountKey(text)), toHex(key.secret));
  }
}

TEST(AccountKey, KnownSecretFormatsAsComputedByHand) {
  // 16 zero bytes; the check byte 0x37 = 0b00110111 fills bits 128-135: character 25 holds
  // 000 + 00, character 26 holds 11011 (V = 27), character 27 the last bit 1 + 0000 (G = 16).
  const Bytes zeros(16, 0);
  // The text ends in 0VG because 17 bytes are 136 bits, while 28 characters hold 140; the last
  // four bits are zero fill.
  EXPECT_EQ(canonicalOf(zeros), "ZQ1-0000000-0000000-0000000-00000VG");
  // Checked against an independent encoder.
  EXPECT_EQ(canonicalOf(byteRange(0x31, 16)), "ZQ1-64S36D1-N6RVKGE-9T7CY3T-FHZ8250");
}

TEST(AccountKey, TypingVariantsParseToTheSameSecret) {
  const Bytes secret = byteRange(0x31, 16);
  const std::string canonical = canonicalOf(secret);
  std::string lower = canonical;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string spaced = canonical;
  for (char& c : spaced) if (c == '-') c = ' ';
  std::string bare;
  for (char c : canonical) if (c != '-') bare.push_back(c);
  const std::string withoutPrefix = canonical.substr(4);
  // The prefix is copied unchanged and only the key part gets lookalikes. This key contains a 1, a
  // V and a 0, so all three swaps take place: 64S36D1 becomes 64S36Dl, N6RVKGE becomes N6RuKGE and
  // FHZ8250 becomes FHZ825O.
  std::string confusable = canonical.substr(0, 4);
  for (char c : canonical.substr(4)) {
    confusable.push_back(c == '0' ? 'O' : c == '1' ? 'l' : c == 'V' ? 'u' : c);
  }
  for (const std::string& typed :
       {canonical, lower, spaced, bare, withoutPrefix, confusable, "  " + canonical + "\n"}) {
    EXPECT_EQ(toHex(parseAccountKey(typed)), toHex(secret)) << typed;
  }
}

TEST(AccountKey, ParsedSecretFormatsBackToTheCanonicalText) {
  const Bytes secret = byteRange(0xA0, 16);
  const std::string canonical = canonicalOf(secret);
  std::string typed = canonical;
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(canonicalOf(parseAccountKey(typed)), canonical);
}

TEST(AccountKey, Errors) {
  const std::string canonical = canonicalOf(byteRange(0x31, 16));
  // Dropping the last character leaves 27 after the prefix, and the next line makes 29; just 28 is
  // accepted.
  EXPECT_EQ(errorMessageOf([&] { parseAccountKey(canonical.substr(0, 34)); }), wrongLength);
  EXPECT_EQ(errorMessageOf([&] { parseAccountKey(canonical + "0"); }), wrongLength);
  EXPECT_EQ(errorMessageOf([&] { parseAccountKey(""); }), wrongLength);
  EXPECT_EQ(errorMessageOf([] { formatAccountKey(Bytes(15, 0)); }),
            "account key secret must be 16 bytes");
  EXPECT_EQ(errorMessageOf([] { formatAccountKey(Bytes(17, 0)); }),
            "account key secret must be 16 bytes");
  // base32Decode is called directly here because normalisation would first turn the U into a V.
  EXPECT_EQ(errorMessageOf([] { base32Decode("0U", 1); }), "Invalid character in account key");
  // Seven characters carry 35 bits, short of the 40 that five bytes need.
  EXPECT_EQ(errorMessageOf([] { base32Decode("0000000", 5); }), "Account key is too short");
}

TEST(AccountKey, OwnZq1AtTheStartIsTakenForThePrefix) {
  // A key whose own text starts with "ZQ1", typed without the prefix, loses those three
  // characters and fails the length check.
  for (int seed = 0; seed < 100000; ++seed) {
    Bytes secret = byteRange(seed % 251, 16);
    secret[15] = static_cast<std::uint8_t>(seed / 251);
    // Z = 31, Q = 23, 1 = 1: the first 15 bits 11111 10111 00001.
    secret[0] = 0xFD;
    // 0xFD gave the five bits of Z and the first three of Q; 0xC2 adds the last two of Q and the
    // five of 1. The sixteenth bit already belongs to the fourth character, so it is kept from the
    // secret.
    secret[1] = static_cast<std::uint8_t>(0xC2 | (secret[1] & 0x01));
    const std::string canonical = canonicalOf(secret);
    if (canonical.substr(4, 3) != "ZQ1") continue;
    // 25 of the 28 characters remain once the leading ZQ1 is taken off. With the real prefix in
    // front, as on the next line, only that one is removed.
    EXPECT_EQ(errorMessageOf([&] { parseAccountKey(canonical.substr(4)); }), wrongLength);
    EXPECT_EQ(toHex(parseAccountKey(canonical)), toHex(secret));
    return;
  }
  FAIL() << "no such key found";
}

TEST(AccountKey, OneWrongCharacterIsATypoExceptInTheIgnoredBits) {
  const std::string canonical = canonicalOf(byteRange(0x31, 16));
  int typos = 0;
  for (std::size_t position = 4; position < canonical.size(); ++position) {
    if (canonical[position] == '-') continue;
    std::string typed = canonical;
    // The replacement must differ from the original, so a 7 becomes 8 and anything else becomes 7.
    typed[position] = canonical[position] == '7' ? '8' : '7';
    if (position == canonical.size() - 1) continue;  // handled below
    const std::string message = errorMessageOf([&] { parseAccountKey(typed); });
    if (message == typo) ++typos;
    else EXPECT_EQ(message, "(no error)") << "position " << position;  // a rare check-byte clash
  }
  // 27 characters are tried, the 28 without the last, so at most two may slip past the check byte.
  EXPECT_GE(typos, 25);

  // The last character carries one data bit and four ignored zero bits.
  std::string lastChanged = canonical;
  const char last = canonical.back();
  const auto value = accountKeyAlphabet.find(last);
  // Keeps the data bit (0x10) and sets the four ignored ones. This key ends in 0, value 0, so the
  // last character becomes F, value 15, and still parses to the same secret.
  lastChanged.back() = accountKeyAlphabet[(value & 0x10) | 0x0F];
  EXPECT_EQ(toHex(parseAccountKey(lastChanged)), toHex(parseAccountKey(canonical)));
  // Flips the data bit instead, turning 0 into G. That bit is the last one of the check byte, so
  // the check fails although the secret bits are untouched.
  lastChanged.back() = accountKeyAlphabet[value ^ 0x10];
  EXPECT_EQ(errorMessageOf([&] { parseAccountKey(lastChanged); }), typo);
}

TEST(Base32, EncodesBitsMostSignificantFirstWithZeroFill) {
  // 11111111 splits into 11111 (Z) and 111 filled up to 11100 (W = 28).
  EXPECT_EQ(std::string(base32Encode(Bytes{0xFF}).view()), "ZW");
  EXPECT_EQ(std::string(base32Encode(Bytes{0x00, 0x01}).view()), "000G");
  EXPECT_EQ(std::string(base32Encode(Bytes{}).view()), "");
  EXPECT_EQ(toHex(base32Decode("ZW", 1)), "ff");
  EXPECT_EQ(toHex(base32Decode("ZZZZ", 1)), "ff");  // later full bytes are dropped
  // 15 bytes are 120 bits, which 24 characters hold with no fill.
  EXPECT_EQ(std::string(base32Encode(Bytes(15, 0xAB)).view()).size(), 24u);
}

TEST(AccountKeyNormalisation, FollowsTheStepsInOrder) {
  EXPECT_EQ(std::string(normaliseAccountKey("zq1-abc-iLoU").view()), "ABC110V");
  // The prefix comes off once, not repeatedly; otherwise a key that itself starts with ZQ1 could
  // not be typed in full.
  EXPECT_EQ(std::string(normaliseAccountKey("ZQ1ZQ1X").view()), "ZQ1X");
  // Upper-casing has to come before foreign characters are dropped: in the other order the sharp s
  // would vanish instead of giving SS. The accented letter on the next line has no such expansion
  // and is dropped.
  EXPECT_EQ(std::string(normaliseAccountKey("\u00df").view()), "SS");  // full upper-casing
  EXPECT_EQ(std::string(normaliseAccountKey("a\u00e9b").view()), "AB");
}
