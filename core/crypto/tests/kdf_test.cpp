/*
 * Checks the key derivations by rebuilding their results from smaller pieces (password stretching,
 * HKDF, text encoding) and comparing hex strings. The account tests go through derive(), which
 * supplies fixed salts and a cheap cost, so a test can vary one input at a time. Other tests cover
 * the text normalisation, recovery codes, share keys and the JSON record of the parameters. HKDF
 * labels and JSON text are written out literally, so changing either in the library fails here
 * instead of quietly yielding different keys.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "crypto/kdf.hpp"
#include "crypto/unicode_text.hpp"
#include "error_message.hpp"
#include "test_bytes.hpp"

using namespace zqr::crypto;
using zqr::crypto::testing::byteRange;
using zqr::crypto::testing::errorMessageOf;

namespace {

// Small Argon2id parameters keep the suite fast; the standard set only changes the cost.
constexpr KdfParams fast{1, 8 * 1024 * 1024};

// The three 16-byte ranges start at 0x20, 0x40 and 0x60 and share no byte value, so swapping two
// of them inside the derivation would change the result.
struct DerivationInputs {
  Bytes accountKey = byteRange(0x20, 16);
  Bytes kdfSalt = byteRange(0x40, 16);
  Bytes srpSalt = byteRange(0x60, 16);
};

// The default argument builds the same inputs on each call, so two calls differ only in what the
// test passes.
AccountSecrets derive(std::string_view password, std::string_view email,
                      const DerivationInputs& in = {}) {
  return deriveAccountSecrets(password, in.accountKey, email, in.kdfSalt, in.srpSalt,
                              fast.opslimit, fast.memlimit);
}

std::string hex(ByteView bytes) { return toHex(bytes); }

}  // namespace

// The pairs are opslimit, then memlimit in bytes: 268435456 is 256 MiB and 67108864 is 64 MiB.
// Both numbers enter the Argon2id hash, so another value gives another key for the same password.
TEST(ParameterSets, AreTheAgreedValues) {
  EXPECT_EQ(standardKdf, (KdfParams{3, 268435456}));
  EXPECT_EQ(lightKdf, (KdfParams{4, 67108864}));
}

TEST(StretchPassword, ComposedAndDecomposedFormsAgree) {
  const Bytes salt = byteRange(1, 16);
  auto stretch = [&](std::string_view password) {
    return hex(stretchPassword(password, salt, fast.opslimit, fast.memlimit));
  };
  const std::string composed = stretch("caf\u00e9 \u00c5ngstr\u00f6m");
  // Here the accents are separate combining marks after their base letters, while the line above
  // uses single code points; NFKD maps both spellings to the same sequence.
  EXPECT_EQ(stretch("cafe\u0301 A\u030angstro\u0308m"), composed);
  // U+FB01 is one code point that only a compatibility decomposition splits into "f" and "i";
  // canonical decomposition would leave it whole and this would fail.
  EXPECT_EQ(stretch("\ufb01sh"), stretch("fish"));  // compatibility ligature
  EXPECT_NE(stretch("cafe"), composed);
  EXPECT_NE(stretch("password "), stretch("password"));  // never trimmed
  EXPECT_EQ(stretch("password").size(), 64u);
}

TEST(StretchPassword, RefusesBadSaltAndImpossibleParameters) {
  EXPECT_THROW(stretchPassword("pw", Bytes(15, 0), fast.opslimit, fast.memlimit),
               std::invalid_argument);
  // The salt has a valid length here, so the zero opslimit is what fails, and it surfaces as
  // runtime_error, not as the invalid_argument of a short salt.
  EXPECT_THROW(stretchPassword("pw", Bytes(16, 0), 0, fast.memlimit), std::runtime_error);
}

TEST(DeriveAccountSecrets, IsTheDocumentedChainOfStretchAndHkdf) {
  const DerivationInputs in;
  const AccountSecrets secrets = derive("correct horse", "alice@example.com", in);
  const SecretBytes stretched =
      stretchPassword("correct horse", in.kdfSalt, fast.opslimit, fast.memlimit);
  // The stretched password goes first and the account key second; HKDF hashes the joined bytes, so
  // the order is part of the result. The email serves as the HKDF salt.
  const SecretBytes mixed = hkdfKey(concatBytes({stretched, in.accountKey}),
                                    encodeText("alice@example.com"), "zqr/mix/v1");
  // Both outputs come from the same mixed key and are separated by label. This one takes an empty
  // salt, which is why a new SRP salt leaves it unchanged.
  EXPECT_EQ(hex(secrets.auk), hex(hkdfKey(mixed, {}, "zqr/auk/v1")));
  EXPECT_EQ(hex(secrets.srpX), hex(hkdfKey(mixed, in.srpSalt, "zqr/srp/v1")));
  EXPECT_NE(hex(secrets.auk), hex(secrets.srpX));
}

TEST(DeriveAccountSecrets, EmailIsTrimmedAndLowerCasedAndEveryInputMatters) {
  const AccountSecrets base = derive("pw", "alice@example.com");
  EXPECT_EQ(hex(derive("pw", "  Alice@Example.COM \t").auk), hex(base.auk));
  // The no-break space and U+3000 take several bytes in UTF-8, so trimming has to work on
  // characters, not on single bytes.
  EXPECT_EQ(hex(derive("pw", "\u00a0ALICE@EXAMPLE.COM\u3000").srpX), hex(base.srpX));
  EXPECT_NE(hex(derive("pw", "bob@example.com").auk), hex(base.auk));
  EXPECT_NE(hex(derive("pw2", "alice@example.com").auk), hex(base.auk));
  DerivationInputs otherKey;
  // Flips one bit, 0x20 to 0x21, to show that the smallest change in the account key reaches the
  // result.
  otherKey.accountKey[0] ^= 1;
  EXPECT_NE(hex(derive("pw", "alice@example.com", otherKey).auk), hex(base.auk));
  DerivationInputs otherSrpSalt;
  otherSrpSalt.srpSalt[0] ^= 1;
  const AccountSecrets resalted = derive("pw", "alice@example.com", otherSrpSalt);
  EXPECT_EQ(hex(resalted.auk), hex(base.auk));  // the SRP salt only reaches srpX
  EXPECT_NE(hex(resalted.srpX), hex(base.srpX));
  // Only the 15-byte account key is wrong here: otherKey changed nothing but its own account key,
  // so both salts are still the valid defaults.
  EXPECT_THROW(deriveAccountSecrets("pw", Bytes(15, 0), "a@b", otherKey.kdfSalt,
                                    otherKey.srpSalt, fast.opslimit, fast.memlimit),
               std::invalid_argument);
}

TEST(UnicodeText, CaseMappingAndTrimming) {
  EXPECT_EQ(normaliseEmail(" \n\u2028A\u00c9@X.ORG\ufeff ").view(), "a\u00e9@x.org");
  EXPECT_EQ(upperCase("stra\u00dfe").view(), "STRASSE");
  EXPECT_EQ(lowerCase("\u00c5").view(), "\u00e5");
  EXPECT_EQ(trimWhitespace("  \t "), "");
  EXPECT_EQ(trimWhitespace("a b"), "a b");
  EXPECT_EQ(normalizeNfkd("\u00e9").view(), "e\u0301");
}

TEST(RecoveryCodes, NewCodesHaveSixGroupsOfFour) {
  // The class leaves out I, L, O and U, which leaves 32 symbols.
  const std::regex shape("^([0-9A-HJKMNP-TV-Z]{4}-){5}[0-9A-HJKMNP-TV-Z]{4}$");
  // Codes are generated at random, so several are checked; one alone could match by luck.
  for (int i = 0; i < 20; ++i) {
    const SecretString code = newRecoveryCode();
    EXPECT_TRUE(std::regex_match(std::string(code.view()), shape)) << code.view();
  }
  // Separators are dropped, letters raised and groups rebuilt. The input contains I, L, O and U,
  // so formatting does not check letters against the alphabet of new codes.
  EXPECT_EQ(formatRecoveryCode("abcd efgh-ijkl_mnop.qrst/uvwx").view(),
            "ABCD-EFGH-IJKL-MNOP-QRST-UVWX");
  EXPECT_EQ(formatRecoveryCode("ABCDEFGH").view(), "ABCD-EFGH");
  EXPECT_EQ(formatRecoveryCode("").view(), "");
}

TEST(RecoveryCodes, KeyIgnoresCaseAndSeparatorsButNotLookalikes) {
  const Bytes salt = byteRange(9, 16);
  auto key = [&](std::string_view code) { return hex(deriveRecoveryKey(code, salt, fast)); };
  const std::string canonical = key("AB0D-EFGH-JKMN-PQRS-TVWX-YZ12");
  EXPECT_EQ(key("ab0defghjkmnpqrstvwxyz12"), canonical);
  EXPECT_EQ(key(" ab0d efgh jkmn pqrs tvwx yz12 "), canonical);
  // A lookalike is not mapped back to the digit: the mistyped code yields a different key, not an
  // error.
  EXPECT_NE(key("ABOD-EFGH-JKMN-PQRS-TVWX-YZ12"), canonical);  // O typed for 0

  const SecretBytes recoveryKey = deriveRecoveryKey("AB0D-EFGH-JKMN-PQRS-TVWX-YZ12", salt, fast);
  // The stretch receives the 24 characters in upper case without hyphens, which is why separators
  // and case cannot affect the key.
  const SecretBytes stretched =
      stretchPassword("AB0DEFGHJKMNPQRSTVWXYZ12", salt, fast.opslimit, fast.memlimit);
  EXPECT_EQ(hex(recoveryKey), hex(hkdfKey(stretched, {}, "zqr/recovery/v1")));
  EXPECT_EQ(hex(codeAuth(recoveryKey)), hex(hkdfKey(recoveryKey, {}, "zqr/recovery-auth/v1")));
  EXPECT_NE(hex(codeAuth(recoveryKey)), hex(recoveryKey));
}

TEST(ShareKey, RecipientEmailIsTheNormalisedSalt) {
  const Bytes secret = byteRange(0x70, 32);
  const std::string open = hex(deriveShareKey(secret));
  EXPECT_EQ(open, hex(hkdfKey(secret, {}, "zqr/share/v1")));
  // An empty recipient equals no recipient: both give HKDF an empty salt.
  EXPECT_EQ(hex(deriveShareKey(secret, "")), open);
  const std::string named = hex(deriveShareKey(secret, "bob@example.com"));
  EXPECT_NE(named, open);
  EXPECT_EQ(hex(deriveShareKey(secret, " Bob@Example.com ")), named);
  EXPECT_EQ(named, hex(hkdfKey(secret, encodeText("bob@example.com"), "zqr/share/v1")));
}

TEST(KdfRecord, JsonKeepsFieldNamesAndOrder) {
  KdfRecord record = KdfRecord::fresh(lightKdf);
  ASSERT_EQ(record.salt.size(), 16u);
  const std::string text = kdfToJson(record).dump();
  // The salt differs for each fresh record, so the expected text is built around it. Comparing
  // text, not parsed JSON, is what pins the member order.
  EXPECT_EQ(text, R"({"alg":"argon2id13","opslimit":4,"memlimit":67108864,"salt":")" +
                      toBase64(record.salt) + "\"}");
  const KdfRecord back = nlohmann::json::parse(text).get<KdfRecord>();
  EXPECT_EQ(back.params(), lightKdf);
  EXPECT_EQ(back.salt, record.salt);
  EXPECT_EQ(back.alg, "argon2id13");
  // Both "alg" and "memlimit" are absent; the record is refused and no defaults are filled in.
  EXPECT_THROW(kdfFromJson(nlohmann::json::parse(R"({"opslimit":3,"salt":"AAAA"})")),
               nlohmann::json::exception);
}
