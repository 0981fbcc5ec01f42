/*
 * Exercises an account's two key pairs from creation through wrapping, sealing, signing and
 * fingerprinting. Keys are generated afresh in each test that needs them, so expected values are
 * assembled from those keys, while fixed texts pin the signed message and the fingerprint.
 * Wrapping ties the ciphertext to the account id through a tag, so the same envelope is opened
 * with right and wrong ids and keys. Unwrapping and unsealing report failure by throwing, whereas
 * signature verification returns false.
 */
#include <gtest/gtest.h>

#include <string>

#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"
#include "crypto/key_set.hpp"
#include "error_message.hpp"

using namespace zqr::crypto;
using zqr::crypto::testing::errorMessageOf;

TEST(KeySet, NewSetHasTheRightSizesAndPublicKeysAsJson) {
  const KeySet keys = newKeySet();
  EXPECT_EQ(keys.boxPk.size(), 32u);
  EXPECT_EQ(keys.boxSk.size(), 32u);
  EXPECT_EQ(keys.signPk.size(), 32u);
  // A libsodium signing secret key is 64 bytes because it holds the 32-byte seed followed by the
  // public key.
  EXPECT_EQ(keys.signSk.size(), 64u);
  const PublicKeys pub = publicKeysOf(keys);
  EXPECT_EQ(fromBase64(pub.box), keys.boxPk);
  EXPECT_EQ(fromBase64(pub.sign), keys.signPk);
  const std::string json = publicKeysToJson(pub).dump();
  EXPECT_EQ(json, R"({"box":")" + pub.box + R"(","sign":")" + pub.sign + "\"}");
  EXPECT_EQ(nlohmann::json::parse(json).get<PublicKeys>(), pub);
}

TEST(KeySet, WrapsUnderTheAccountAndOpensOnlyThere) {
  const KeySet keys = newKeySet();
  const SecretBytes auk = newSymmetricKey();
  const std::string accountId = newId();
  const Envelope wrapped = wrapKeySet(auk, accountId, keys);

  const KeySet opened = unwrapKeySet(auk, accountId, wrapped);
  EXPECT_EQ(opened.boxPk, keys.boxPk);
  EXPECT_EQ(toHex(opened.boxSk), toHex(keys.boxSk));
  EXPECT_EQ(opened.signPk, keys.signPk);
  EXPECT_EQ(toHex(opened.signSk), toHex(keys.signSk));

  // One thing is wrong at a time: first the account id with the right key, then the key with the
  // right id. Both end in the same exception type.
  EXPECT_THROW(unwrapKeySet(auk, newId(), wrapped), DecryptError);
  EXPECT_THROW(unwrapKeySet(newSymmetricKey(), accountId, wrapped), DecryptError);
}

TEST(KeySet, WrappedPlaintextIsTheOrderedJsonObject) {
  const KeySet keys = newKeySet();
  const SecretBytes auk = newSymmetricKey();
  const Envelope wrapped = wrapKeySet(auk, "acc", keys);
  // Building the tag by hand pins what wrapKeySet authenticates: "account:" plus the id, with the
  // number 1. A different tag would make this decryption fail before any text is compared.
  const std::string text = decodeText(decryptBytes(auk, wrapped, domainTag("account:acc", 1)));
  EXPECT_EQ(text, R"({"boxSk":")" + toBase64(keys.boxSk) + R"(","signSk":")" +
                      toBase64(keys.signSk) + R"(","boxPk":")" + toBase64(keys.boxPk) +
                      R"(","signPk":")" + toBase64(keys.signPk) + "\"}");
}

TEST(KeySet, UnwrapReadsAnyMemberOrderAndRefusesDamagedContents) {
  const KeySet keys = newKeySet();
  const SecretBytes auk = newSymmetricKey();
  const Bytes tag = domainTag("account:acc", 1);
  // The members stand in the reverse of the order that wrapping writes, with extra spaces, so
  // reading must go by name.
  const std::string reordered = "{ \"signPk\": \"" + toBase64(keys.signPk) + "\", \"boxPk\": \"" +
                                toBase64(keys.boxPk) + "\", \"signSk\": \"" +
                                toBase64(keys.signSk) + "\", \"boxSk\": \"" +
                                toBase64(keys.boxSk) + "\" }";
  const KeySet opened = unwrapKeySet(auk, "acc", encryptBytes(auk, encodeText(reordered), tag));
  EXPECT_EQ(toHex(opened.signSk), toHex(keys.signSk));

  for (const char* damaged :
       {"not json", "{}", R"({"boxSk":"AAAA","signSk":"AAAA","boxPk":"AAAA","signPk":"AAAA"})",
        R"({"boxSk":"%%%"})", R"({"boxSk":"a\u0041"})"}) {
    EXPECT_THROW(unwrapKeySet(auk, "acc", encryptBytes(auk, encodeText(damaged), tag)),
                 DecryptError)
        << damaged;
  }
}

TEST(SealedBox, OpensOnlyForTheRecipient) {
  const KeySet recipient = newKeySet();
  const SecretBytes vaultKey = newSymmetricKey();
  const std::string sealed = sealTo(recipient.boxPk, vaultKey);
  // A sealed box adds 48 bytes, a 32-byte ephemeral public key and a 16-byte tag, to the 32-byte
  // key. Those 80 bytes become 27 groups of 4 base64 characters, hence 108.
  EXPECT_EQ(sealed.size(), 108u);
  EXPECT_EQ(toHex(openSealed(sealed, recipient)), toHex(vaultKey));

  // A wrong recipient, an altered box and a box that is too short all give this one message, so
  // the caller cannot tell them apart by text.
  const std::string refused = "incorrect key pair for the given ciphertext";
  EXPECT_EQ(errorMessageOf([&] { openSealed(sealed, newKeySet()); }), refused);
  Bytes altered = fromBase64(sealed);
  // Byte 40 lies behind the 32-byte ephemeral key, inside the authentication tag.
  altered[40] ^= 1;
  EXPECT_EQ(errorMessageOf([&] { openSealed(toBase64(altered), recipient); }), refused);
  EXPECT_EQ(errorMessageOf([&] { openSealed(toBase64(Bytes(10, 0)), recipient); }), refused);
  EXPECT_THROW(sealTo(Bytes(31, 0), vaultKey), std::invalid_argument);
}

TEST(Signatures, VerifyOnlyTheSignedKeysAndNeverThrow) {
  const KeySet admin = newKeySet();
  const PublicKeys member = publicKeysOf(newKeySet());
  const Bytes message = encodeText(keySignatureMessage("team", "acct", member.box, member.sign));
  const std::string signature = signDetached(message, admin.signSk);
  EXPECT_EQ(fromBase64(signature).size(), 64u);
  EXPECT_TRUE(verifyDetached(message, signature, admin.signPk));

  // The service swapped the member's keys: the signature no longer covers them.
  const PublicKeys swapped = publicKeysOf(newKeySet());
  const Bytes swappedMessage =
      encodeText(keySignatureMessage("team", "acct", swapped.box, swapped.sign));
  EXPECT_FALSE(verifyDetached(swappedMessage, signature, admin.signPk));
  EXPECT_FALSE(verifyDetached(message, signature, newKeySet().signPk));
  // Invalid base64, a 10-byte signature and a 5-byte public key are answered with false, so
  // callers need no exception handling around verification.
  EXPECT_FALSE(verifyDetached(message, "%%%", admin.signPk));
  EXPECT_FALSE(verifyDetached(message, toBase64(Bytes(10, 0)), admin.signPk));
  EXPECT_FALSE(verifyDetached(message, signature, Bytes(5, 0)));
}

TEST(Signatures, MessageText) {
  EXPECT_EQ(keySignatureMessage("t1", "a1", "Qm94", "U2ln"), "zqr-confirm|v1|t1|a1|Qm94|U2ln");
}

TEST(Fingerprint, IsBlake2b80OfTheJoinedKeysInGroups) {
  // The base64 texts are hashed as they stand, joined by "|"; they are not decoded first.
  const PublicKeys keys{"Ym94", "c2lnbg=="};
  // BLAKE2b with a 10-byte digest of "Ym94|c2lnbg==", computed independently.
  EXPECT_EQ(keyFingerprint(keys), "35FF 17AC 2D79 085F 4484");
  const std::string random = keyFingerprint(publicKeysOf(newKeySet()));
  // Ten digest bytes give 20 hex digits; five groups of four need 4 spaces, so 24 characters.
  EXPECT_EQ(random.size(), 24u);
  for (std::size_t space : {4u, 9u, 14u, 19u}) EXPECT_EQ(random[space], ' ');
  EXPECT_EQ(random.find_first_not_of("0123456789ABCDEF "), std::string::npos);
}
