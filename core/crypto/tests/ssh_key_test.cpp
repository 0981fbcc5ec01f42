// SSH keys against OpenSSH's own tools: keys ssh-keygen (and openssl) write read back with the public
// key and fingerprint ssh-keygen derives, and signatures that ssh-keygen verifies.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "crypto/ssh_key.hpp"
#include "crypto/ssh_wire.hpp"
#include "crypto/tests/openssh_tools.hpp"

namespace zqr::crypto {
namespace {

namespace fs = std::filesystem;
using ssh_testing::firstFields;
using ssh_testing::readWholeFile;
using ssh_testing::runCommand;

class SshKeyFiles : public ssh_testing::OpenSshFolder {
 protected:
  // An SSH signature over message as ssh-keygen -Y sign would write it, signed by key.
  std::string sshsig(const SshKey& key, const std::string& message, std::uint32_t flags) {
    const std::string ns = "file";
    SshWriter toSign;
    toSign.raw(textBytes("SSHSIG")).string(ns).string("").string("sha512").string(sha512(textBytes(message)));
    SshWriter armoured;
    armoured.raw(textBytes("SSHSIG")).uint32(1).string(key.publicBlob()).string(ns).string("").string("sha512");
    armoured.string(key.sign(toSign.bytes(), flags));
    std::string base64 = toBase64(armoured.bytes());
    std::string text = "-----BEGIN SSH SIGNATURE-----\n";
    for (std::size_t at = 0; at < base64.size(); at += 70) text += base64.substr(at, 70) + "\n";
    return text + "-----END SSH SIGNATURE-----\n";
  }
  // Whether ssh-keygen accepts the signature (-Y check-novalidate checks it against its own key).
  bool verifies(const std::string& signature, const std::string& message) {
    fs::path sig = dir_ / "message.sig";
    fs::path msg = dir_ / "message";
    std::ofstream(sig) << signature;
    std::ofstream(msg) << message;
    return runCommand("ssh-keygen -Y check-novalidate -n file -s " + sig.string() + " < " + msg.string()).status == 0;
  }
};

struct KeyCase {
  const char* name;
  const char* command;
  SshKeyKind kind;
  const char* keyType;
};

TEST_F(SshKeyFiles, KeysFromEveryFormatGiveSshKeygensPublicKeyAndFingerprintAndSignaturesItAccepts) {
  const KeyCase cases[] = {
      {"ed25519", "ssh-keygen -q -t ed25519 -N '' -C 'me@desk' -f {key}", SshKeyKind::ed25519, "ed25519"},
      {"ecdsa256", "ssh-keygen -q -t ecdsa -b 256 -N '' -f {key}", SshKeyKind::ecdsaP256, "ecdsa-p256"},
      {"ecdsa384", "ssh-keygen -q -t ecdsa -b 384 -N '' -f {key}", SshKeyKind::ecdsaP384, "ecdsa-p384"},
      {"ecdsa521", "ssh-keygen -q -t ecdsa -b 521 -N '' -f {key}", SshKeyKind::ecdsaP521, "ecdsa-p521"},
      {"rsa", "ssh-keygen -q -t rsa -b 2048 -N '' -f {key}", SshKeyKind::rsa, "rsa-2048"},
      {"rsa-pem", "ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f {key}", SshKeyKind::rsa, "rsa-2048"},
      {"rsa-pkcs8", "ssh-keygen -q -t rsa -b 3072 -m PKCS8 -N '' -f {key}", SshKeyKind::rsa, "rsa-3072"},
      {"ecdsa-pem", "ssh-keygen -q -t ecdsa -b 256 -m PEM -N '' -f {key}", SshKeyKind::ecdsaP256, "ecdsa-p256"},
      {"ecdsa-pkcs8", "ssh-keygen -q -t ecdsa -b 384 -m PKCS8 -N '' -f {key}", SshKeyKind::ecdsaP384, "ecdsa-p384"},
      {"ed25519-pkcs8", "openssl genpkey -algorithm ed25519 -out {key}", SshKeyKind::ed25519, "ed25519"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = make(c.name, c.command);
    std::string text = readWholeFile(path);
    SshKey key = SshKey::parse(text);
    EXPECT_EQ(key.kind(), c.kind);
    EXPECT_EQ(key.keyType(), c.keyType);

    ssh_testing::CommandResult publicKey = runCommand("ssh-keygen -y -f " + path.string());
    if (publicKey.status == 0) {
      EXPECT_EQ(key.publicKeyLine(), firstFields(publicKey.out, 2));
      ssh_testing::CommandResult fingerprint = runCommand("ssh-keygen -l -E sha256 -f " + path.string());
      ASSERT_EQ(fingerprint.status, 0);
      EXPECT_EQ(key.fingerprint(), firstFields(fingerprint.out, 2).substr(firstFields(fingerprint.out, 1).size() + 1));
    } else {
      // This ssh-keygen cannot read the file (Ed25519 in PKCS#8): compare with OpenSSL's public key.
      ssh_testing::CommandResult der = runCommand("openssl pkey -in " + path.string() + " -pubout -outform DER | base64 -w0");
      ASSERT_EQ(der.status, 0);
      Bytes spki = fromBase64(der.out);
      SshWriter blob;
      blob.string("ssh-ed25519").string(ByteView(spki).last(32));
      EXPECT_EQ(key.publicBlob(), blob.bytes());
    }
    EXPECT_EQ(sshFingerprint(sshPublicBlobFromLine(key.publicKeyLine("a comment"))), key.fingerprint());

    // CRLF line ends and text around the key (as pasted into a note) read the same.
    std::string crlf = "my key:\r\n";
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(SshKey::parse(crlf + "thanks\r\n").publicBlob(), key.publicBlob());

    if (c.kind == SshKeyKind::rsa) {
      EXPECT_TRUE(verifies(sshsig(key, "signed text", kSshRsaSha2_512), "signed text"));
      EXPECT_TRUE(verifies(sshsig(key, "signed text", kSshRsaSha2_256), "signed text"));
      Bytes legacy = key.sign(textBytes("x"), 0);
      EXPECT_EQ(SshReader(legacy).text(), "ssh-rsa");
      Bytes both = key.sign(textBytes("x"), kSshRsaSha2_256 | kSshRsaSha2_512);
      EXPECT_EQ(SshReader(both).text(), "rsa-sha2-256");
    } else {
      std::string signature = sshsig(key, "signed text", 0);
      EXPECT_TRUE(verifies(signature, "signed text"));
      EXPECT_FALSE(verifies(signature, "other text"));
    }
  }
}

TEST_F(SshKeyFiles, MadeAndRewrittenKeysAreOnesSshKeygenReads) {
  struct Written {
    const char* name;
    SshKey key;
  };
  Written keys[] = {
      {"made-ed25519", SshKey::generate(SshKeyKind::ed25519, "made here")},
      {"made-rsa", SshKey::generate(SshKeyKind::rsa, "made here", 2048)},
      {"rewritten-ecdsa", SshKey::parse(readWholeFile(make("e", "ssh-keygen -q -t ecdsa -b 384 -N '' -C 'made here' -f {key}")))},
      {"rewritten-rsa", SshKey::parse(readWholeFile(make("r", "ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f {key}")))},
  };
  for (auto& [name, key] : keys) {
    SCOPED_TRACE(name);
    fs::path path = dir_ / name;
    std::ofstream(path) << key.privateKeyText().view();
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    auto derived = runCommand("ssh-keygen -y -f " + path.string());
    ASSERT_EQ(derived.status, 0);
    EXPECT_EQ(firstFields(derived.out, 2), key.publicKeyLine());
    SshKey again = SshKey::parse(key.privateKeyText());
    EXPECT_EQ(again.publicBlob(), key.publicBlob());
    EXPECT_TRUE(verifies(sshsig(again, "signed text", kSshRsaSha2_512), "signed text"));
  }
  EXPECT_EQ(SshKey::parse(keys[0].key.privateKeyText()).comment(), "made here");
  EXPECT_EQ(keys[1].key.keyType(), "rsa-2048");
  EXPECT_EQ(SshKey::generate(SshKeyKind::ed25519, "").keyType(), "ed25519");
}

TEST_F(SshKeyFiles, PassphraseProtectedOpenSshKeysOpenWithTheirPassphrase) {
  struct Protected {
    const char* name;
    const char* command;
    const char* code;  // nullptr: opens
  };
  const Protected cases[] = {
      {"ed25519", "ssh-keygen -q -t ed25519 -N 'pass phrase' -f {key}", nullptr},
      {"ecdsa", "ssh-keygen -q -t ecdsa -b 256 -N 'pass phrase' -f {key}", nullptr},
      {"rsa", "ssh-keygen -q -t rsa -b 2048 -N 'pass phrase' -f {key}", nullptr},
      {"few-rounds", "ssh-keygen -q -t ed25519 -a 3 -N 'pass phrase' -f {key}", nullptr},
      {"aes128-ctr", "ssh-keygen -q -t ed25519 -Z aes128-ctr -N 'pass phrase' -f {key}", nullptr},
      {"aes256-cbc", "ssh-keygen -q -t ed25519 -Z aes256-cbc -N 'pass phrase' -f {key}", nullptr},
      {"gcm", "ssh-keygen -q -t ed25519 -Z aes256-gcm@openssh.com -N 'pass phrase' -f {key}", "sshKeyUnsupported"},
  };
  for (const Protected& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = make(c.name, c.command);
    const std::string text = readWholeFile(path);
    if (c.code) {
      try {
        SshKey::parse(text, "pass phrase");
        ADD_FAILURE() << "opened";
      } catch (const SshKeyError& e) {
        EXPECT_EQ(e.code(), c.code);
      }
      continue;
    }
    SshKey key = SshKey::parse(text, "pass phrase");
    EXPECT_EQ(key.publicKeyLine(), firstFields(readWholeFile(path.string() + ".pub"), 2));
    EXPECT_TRUE(verifies(sshsig(key, "signed text", kSshRsaSha2_512), "signed text"));
    // Rewritten without the passphrase, it is the same key.
    EXPECT_EQ(SshKey::parse(key.privateKeyText()).publicBlob(), key.publicBlob());
    try {
      SshKey::parse(text, "another phrase");
      ADD_FAILURE() << "opened with the wrong passphrase";
    } catch (const SshKeyError& e) {
      EXPECT_EQ(e.code(), "sshKeyWrongPassphrase");
    }
  }
}

TEST_F(SshKeyFiles, OpenSshKeysKeepTheirComment) {
  SshKey key = SshKey::parse(readWholeFile(make("c", "ssh-keygen -q -t ed25519 -N '' -C 'ana@laptop' -f {key}")));
  EXPECT_EQ(key.comment(), "ana@laptop");
  EXPECT_EQ(key.publicKeyLine(key.comment()), firstFields(readWholeFile(dir_ / "c.pub"), 3));
}

TEST_F(SshKeyFiles, UnusableTextsSayWhy) {
  struct Refusal {
    std::string text;
    const char* code;
  };
  const Refusal refusals[] = {
      {readWholeFile(make("enc", "ssh-keygen -q -t ed25519 -N 'a passphrase' -f {key}")), "sshKeyEncrypted"},
      {readWholeFile(make("enc-pem", "ssh-keygen -q -t ecdsa -m PEM -N 'a passphrase' -f {key}")), "sshKeyEncrypted"},
      {readWholeFile(make("enc-pkcs8", "ssh-keygen -q -t ecdsa -m PKCS8 -N 'a passphrase' -f {key}")), "sshKeyEncrypted"},
      {readWholeFile(dir_ / "enc.pub"), "sshKeyUnreadable"},
      {"just a note", "sshKeyUnreadable"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEA\n-----END OPENSSH PRIVATE KEY-----\n",
       "sshKeyUnreadable"},
      {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", "sshKeyUnreadable"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.text.substr(0, 40));
    try {
      SshKey::parse(r.text);
      ADD_FAILURE() << "read";
    } catch (const SshKeyError& error) {
      EXPECT_EQ(error.code(), r.code);
    }
  }
}

TEST(SshWire, MpintsFollowTheWireRules) {
  const std::pair<Bytes, Bytes> cases[] = {
      {{}, {0, 0, 0, 0}},
      {{0, 0}, {0, 0, 0, 0}},
      {{0x7f}, {0, 0, 0, 1, 0x7f}},
      {{0x80}, {0, 0, 0, 2, 0, 0x80}},
      {{0, 0x12, 0x34}, {0, 0, 0, 2, 0x12, 0x34}},
  };
  for (const auto& [magnitude, wire] : cases) {
    SshWriter writer;
    writer.mpint(magnitude);
    EXPECT_EQ(writer.bytes(), wire);
  }
  EXPECT_THROW(SshReader(Bytes{0, 0, 0, 5, 1}).string(), SshWireError);
  EXPECT_THROW(SshReader(Bytes{0, 0, 0, 1, 0x80}).mpint(), SshWireError);
}

}  // namespace
}  // namespace zqr::crypto
