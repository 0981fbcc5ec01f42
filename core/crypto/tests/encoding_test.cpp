#include <gtest/gtest.h>

#include <string>

#include "crypto/big_int.hpp"
#include "crypto/encoding.hpp"
#include "crypto/unicode_text.hpp"
#include "crypto/utf8_prefix.hpp"
#include "test_bytes.hpp"

using namespace zqr::crypto;
using zqr::crypto::testing::byteRange;

TEST(Base64, RoundTripsEveryLengthAcrossPaddingCases) {
  // Lengths 0 to 69 cover each remainder modulo 3, and so texts with no, one and two padding
  // characters.
  for (int length = 0; length < 70; ++length) {
    const Bytes data = byteRange(250 - length, length);
    const std::string standard = toBase64(data);
    EXPECT_EQ(fromBase64(standard), data) << standard;
    EXPECT_EQ(fromBase64(toBase64Url(data)), data) << length;
  }
}

TEST(Base64, KnownTextsInBothAlphabets) {
  // Chosen to hit the two characters in which the alphabets differ: fb ff bf splits into the
  // six-bit values 62, 63, 62, 63, giving +/+/ or -_-_.
  const Bytes data{0xfb, 0xff, 0xbf, 0x00, 0x3e};
  EXPECT_EQ(toBase64(data), "+/+/AD4=");
  EXPECT_EQ(toBase64Url(data), "-_-_AD4");
  EXPECT_EQ(fromBase64("-_-_AD4"), data);
  EXPECT_EQ(fromBase64("+/+/AD4="), data);
  EXPECT_EQ(toBase64(encodeText("Man")), "TWFu");
  EXPECT_EQ(toBase64(encodeText("Ma")), "TWE=");
  EXPECT_EQ(toBase64(encodeText("M")), "TQ==");
  EXPECT_EQ(fromBase64("TQ"), encodeText("M"));
  // Padding may also be incomplete: one = is accepted where the full form has two.
  EXPECT_EQ(fromBase64("TQ="), encodeText("M"));
  EXPECT_EQ(fromBase64("TWE"), encodeText("Ma"));
  EXPECT_EQ(fromBase64("TWE="), encodeText("Ma"));
  EXPECT_EQ(fromBase64("+_-/"), fromBase64("+/+/"));  // the two alphabets may even mix
}

TEST(Base64, EmptyInBothDirections) {
  EXPECT_EQ(toBase64(Bytes{}), "");
  EXPECT_EQ(toBase64Url(Bytes{}), "");
  EXPECT_TRUE(fromBase64("").empty());
}

TEST(Base64, MalformedTextThrows) {
  // A single left-over character holds six bits, less than a byte, so A and AAAAA fail. Padding
  // may be missing but not exceed what its group needs: QQQ== has one = too many and AAAA= needs
  // none. White space is not skipped.
  for (const char* bad : {"A", "AAAAA", "A*==", "TQ===", "T=Q=", "TWFu TWFu", "TWFu\n", "====",
                          "=TWF", "Q===", "QQQ==", "AAAA=", "AAAA==", "QQ\xc3\xa9", "QQ.A"}) {
    EXPECT_THROW(fromBase64(bad), Base64Error) << bad;
  }
}

// Characters are read sixteen at a time in vector lanes, then eight at a time in the lanes of a
// word, then one by one: every byte value, in every place, must give what a table look-up gives.
TEST(Base64, EveryByteValueInEveryPositionDecodesAsATableSays) {
  const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto valueOf = [&](unsigned char c) -> int {
    if (c == '-') return 62;
    if (c == '_') return 63;
    auto at = standard.find(static_cast<char>(c));
    return c != 0 && at != std::string::npos ? static_cast<int>(at) : -1;
  };
  const std::string valid = "QUJDREVGR0hJSktMTU5PUFFSU1RVVg";  // 30 digits: 16 + 8 + a group + a tail
  for (std::size_t position = 0; position < valid.size(); ++position) {
    for (int b = 0; b < 256; ++b) {
      std::string text = valid;
      text[position] = static_cast<char>(b);
      const int v = valueOf(static_cast<unsigned char>(b));
      if (v < 0) {
        EXPECT_THROW(fromBase64(text), Base64Error) << position << " " << b;
        continue;
      }
      std::string rewritten = valid;
      rewritten[position] = standard[static_cast<std::size_t>(v)];
      const Bytes decoded = fromBase64(text);
      EXPECT_EQ(decoded, fromBase64(rewritten)) << position << " " << b;
      // The last group's digits also carry bits that no byte keeps; the others are written back.
      if (position < 28) {
        EXPECT_EQ(toBase64(decoded)[position], rewritten[position]) << position << " " << b;
      }
    }
  }
}

TEST(Base64, SecretVariantsMatchThePlainOnes) {
  const Bytes data = byteRange(0, 33);
  EXPECT_EQ(std::string(secretToBase64(data).view()), toBase64(data));
  EXPECT_EQ(toBytes(secretFromBase64(toBase64Url(data))), data);
}

TEST(Base64, LargeInputRoundTrips) {
  Bytes data(1024 * 1024 + 1);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const std::string text = toBase64(data);
  // A started group of three bytes counts as a whole one: 1048577 bytes make 349526 groups and
  // 1398104 characters.
  EXPECT_EQ(text.size(), (data.size() + 2) / 3 * 4);
  EXPECT_EQ(fromBase64(text), data);
}

TEST(Encodings, TextHexAndConcat) {
  EXPECT_EQ(encodeText("é€"), (Bytes{0xc3, 0xa9, 0xe2, 0x82, 0xac}));
  EXPECT_EQ(decodeText(Bytes{0xc3, 0xa9, 0xe2, 0x82, 0xac}), "é€");
  // 0xff never occurs in UTF-8, and 0xc3 opens a two-byte sequence that the input cuts off. Each
  // of them becomes one replacement character.
  EXPECT_EQ(decodeText(Bytes{'a', 0xff, 'b', 0xc3}), "a\ufffdb\ufffd");  // ill-formed bytes
  EXPECT_EQ(toHex(Bytes{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
  EXPECT_EQ(toHexUpper(Bytes{0x00, 0x0f, 0xa0, 0xff}), "000FA0FF");
  EXPECT_EQ(toHex(Bytes{}), "");
  EXPECT_EQ(concatBytes({Bytes{1, 2}, Bytes{}, Bytes{3}}), (Bytes{1, 2, 3}));
  EXPECT_TRUE(concatBytes({}).empty());
}

TEST(ConstantTimeEqual, ComparesLengthThenEveryByte) {
  EXPECT_TRUE(constantTimeEqual(Bytes{}, Bytes{}));
  EXPECT_TRUE(constantTimeEqual(Bytes{1, 2, 3}, Bytes{1, 2, 3}));
  EXPECT_FALSE(constantTimeEqual(Bytes{1, 2, 3}, Bytes{1, 2}));
  // The mismatches sit in the length, the last byte and the first byte, so a comparison that
  // skipped either end would show.
  EXPECT_FALSE(constantTimeEqual(Bytes{1, 2, 3}, Bytes{1, 2, 4}));
  EXPECT_FALSE(constantTimeEqual(Bytes{0, 2, 3}, Bytes{1, 2, 3}));
}

TEST(BigIntBytes, ZeroAndEmpty) {
  EXPECT_TRUE(bytesToBigInt(Bytes{}).isZero());
  // Zero has a minimal form of one byte, not none, so empty input does not come back as empty.
  EXPECT_EQ(bigIntToBytes(BigInt()), Bytes{0});
  EXPECT_EQ(bigIntToBytes(BigInt(), 512), Bytes(512, 0));
}

TEST(BigIntBytes, MinimalFormDropsLeadingZerosAndPaddingRestoresThem) {
  const BigInt value = bytesToBigInt(Bytes{0, 0, 1, 2});
  EXPECT_EQ(bigIntToBytes(value), (Bytes{1, 2}));
  EXPECT_EQ(bigIntToBytes(value, 4), (Bytes{0, 0, 1, 2}));
  EXPECT_EQ(bigIntToBytes(value, 2), (Bytes{1, 2}));
  EXPECT_EQ(value, BigInt::fromHex("0102"));
}

TEST(BigIntBytes, TooLargeForLengthThrows) {
  Bytes big(513, 0);
  // A one followed by 512 zero bytes is 2^4096, the smallest value that does not fit in 512 bytes.
  big[0] = 1;
  try {
    bigIntToBytes(bytesToBigInt(big), 512);
    FAIL() << "expected a throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "integer too large for length");
  }
  EXPECT_THROW(bigIntToBytes(bytesToBigInt(Bytes{1, 0}), 1), std::runtime_error);
}

// A cut backs off to the start of the character it would split, whatever its length.
TEST(Utf8Prefix, CutsOnlyOnCharacterBoundaries) {
  struct Case {
    std::string text;
    std::size_t maxBytes;
    std::string expected;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"abc", 0, ""},
      {std::string(39, 'a') + "\u00e9", 40, std::string(39, 'a')},        // é: 2 bytes
      {std::string(39, 'a') + "\u00e9", 41, std::string(39, 'a') + "\u00e9"},
      {"a\u20ac", 2, "a"},                                                // €: 3 bytes
      {"a\u20ac", 3, "a"},
      {"a\u20acb", 4, "a\u20ac"},
      {"\U0001F600x", 3, ""},                                             // 😀: 4 bytes
      {"\U0001F600x", 4, "\U0001F600"},
      {"e\u0301z", 2, "e"},                                               // a combining mark is a character of its own
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8Prefix(c.text, c.maxBytes), c.expected) << c.text << " to " << c.maxBytes;
    EXPECT_EQ(wellFormedUtf8(utf8Prefix(c.text, c.maxBytes)), std::string(utf8Prefix(c.text, c.maxBytes)));
  }
}
