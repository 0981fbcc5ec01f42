// SSH private keys: Ed25519 over libsodium, ECDSA and RSA over OpenSSL (the native build only).
#include "crypto/ssh_key.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <sodium.h>

#include <array>
#include <cstring>

#include "crypto/bcrypt_pbkdf.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "crypto/ssh_wire.hpp"

namespace zqr::crypto {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct BnFree {
  void operator()(BIGNUM* bn) const noexcept { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

[[noreturn]] void unreadable() {
  throw SshKeyError("sshKeyUnreadable", "This isn’t a private key in a format we can read.");
}
[[noreturn]] void encrypted() {
  throw SshKeyError("sshKeyEncrypted", "This private key is protected by a passphrase.");
}
[[noreturn]] void unsupported() {
  throw SshKeyError("sshKeyUnsupported", "This kind of SSH key isn’t supported.");
}

struct Curve {
  SshKeyKind kind;
  const char* sshName;    // "nistp256"
  const char* algorithm;  // "ecdsa-sha2-nistp256"
  const char* openssl;    // group name for EVP_PKEY_fromdata
  int nid;
  const EVP_MD* (*digest)();
};
const std::array<Curve, 3> kCurves{{
    {SshKeyKind::ecdsaP256, "nistp256", "ecdsa-sha2-nistp256", "P-256", NID_X9_62_prime256v1, EVP_sha256},
    {SshKeyKind::ecdsaP384, "nistp384", "ecdsa-sha2-nistp384", "P-384", NID_secp384r1, EVP_sha384},
    {SshKeyKind::ecdsaP521, "nistp521", "ecdsa-sha2-nistp521", "P-521", NID_secp521r1, EVP_sha512},
}};
const Curve& curveOf(SshKeyKind kind) {
  for (const Curve& curve : kCurves) {
    if (curve.kind == kind) return curve;
  }
  unsupported();
}

Bn toBn(ByteView magnitude) {
  Bn bn(BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr));
  if (!bn) throw std::bad_alloc();
  return bn;
}
Bytes fromBn(const BIGNUM* bn) {
  Bytes out(static_cast<std::size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  return out;
}
Bytes bnParam(EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) unreadable();
  Bn bn(raw);
  return fromBn(bn.get());
}

// A key pair from OpenSSL parameters (the components an OpenSSH-format key carries).
Pkey pkeyFromParams(const char* type, OSSL_PARAM_BLD* build) {
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
  EVP_PKEY* key = nullptr;
  bool ok = params && ctx && EVP_PKEY_fromdata_init(ctx) == 1 &&
            EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) == 1;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  if (!ok) unreadable();
  return Pkey(key);
}

struct ParamBuild {
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  ~ParamBuild() { OSSL_PARAM_BLD_free(build); }
  void bn(const char* name, const BIGNUM* value) {
    if (OSSL_PARAM_BLD_push_BN(build, name, value) != 1) unreadable();
  }
};

Pkey rsaFromComponents(ByteView n, ByteView e, ByteView d, ByteView iqmp, ByteView p, ByteView q) {
  Bn bn = toBn(n), be = toBn(e), bd = toBn(d), biqmp = toBn(iqmp), bp = toBn(p), bq = toBn(q);
  Bn dmp1(BN_new()), dmq1(BN_new()), p1(BN_dup(bp.get())), q1(BN_dup(bq.get()));
  BN_CTX* ctx = BN_CTX_new();
  bool ok = ctx && dmp1 && dmq1 && p1 && q1 && BN_sub_word(p1.get(), 1) == 1 && BN_sub_word(q1.get(), 1) == 1 &&
            BN_mod(dmp1.get(), bd.get(), p1.get(), ctx) == 1 && BN_mod(dmq1.get(), bd.get(), q1.get(), ctx) == 1;
  BN_CTX_free(ctx);
  if (!ok) unreadable();
  ParamBuild build;
  build.bn(OSSL_PKEY_PARAM_RSA_N, bn.get());
  build.bn(OSSL_PKEY_PARAM_RSA_E, be.get());
  build.bn(OSSL_PKEY_PARAM_RSA_D, bd.get());
  build.bn(OSSL_PKEY_PARAM_RSA_FACTOR1, bp.get());
  build.bn(OSSL_PKEY_PARAM_RSA_FACTOR2, bq.get());
  build.bn(OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get());
  build.bn(OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get());
  build.bn(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, biqmp.get());
  return pkeyFromParams("RSA", build.build);
}

Pkey ecFromComponents(const Curve& curve, ByteView point, ByteView scalar) {
  Bn d = toBn(scalar);
  ParamBuild build;
  if (OSSL_PARAM_BLD_push_utf8_string(build.build, OSSL_PKEY_PARAM_GROUP_NAME, curve.openssl, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1) {
    unreadable();
  }
  build.bn(OSSL_PKEY_PARAM_PRIV_KEY, d.get());
  return pkeyFromParams("EC", build.build);
}

// The text between a PEM key's BEGIN and END lines, with the label ("OPENSSH PRIVATE KEY" ...).
struct Armour {
  std::string label;
  std::string body;  // base64 without line breaks
  bool headers = false;
};
Armour findArmour(std::string_view text) {
  auto begin = text.find("-----BEGIN ");
  if (begin == std::string_view::npos) unreadable();
  auto labelStart = begin + 11;
  auto labelEnd = text.find("-----", labelStart);
  if (labelEnd == std::string_view::npos) unreadable();
  Armour armour;
  armour.label = std::string(text.substr(labelStart, labelEnd - labelStart));
  std::string endLine = "-----END " + armour.label + "-----";
  auto bodyStart = labelEnd + 5;
  auto end = text.find(endLine, bodyStart);
  if (end == std::string_view::npos) unreadable();
  std::string_view body = text.substr(bodyStart, end - bodyStart);
  armour.headers = body.find(':') != std::string_view::npos;
  for (char c : body) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') armour.body.push_back(c);
  }
  return armour;
}

}  // namespace

struct SshKey::Native {
  SecretBytes ed25519;  // libsodium's 64-byte secret key (seed, then public key)
  Pkey pkey;            // ECDSA and RSA
};

SshKey::SshKey(SshKeyKind kind, std::unique_ptr<Native> native, std::string comment)
    : kind_(kind), native_(std::move(native)), comment_(std::move(comment)) {
  SshWriter blob;
  if (kind_ == SshKeyKind::ed25519) {
    blob.string("ssh-ed25519").string(ByteView(native_->ed25519).subspan(32, 32));
  } else if (kind_ == SshKeyKind::rsa) {
    blob.string("ssh-rsa")
        .mpint(bnParam(native_->pkey.get(), OSSL_PKEY_PARAM_RSA_E))
        .mpint(bnParam(native_->pkey.get(), OSSL_PKEY_PARAM_RSA_N));
  } else {
    const Curve& curve = curveOf(kind_);
    EVP_PKEY* key = native_->pkey.get();
    EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                   OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED);
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &length) != 1) {
      unreadable();
    }
    Bytes point(length);
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), point.size(),
                                        &length) != 1) {
      unreadable();
    }
    point.resize(length);
    blob.string(curve.algorithm).string(curve.sshName).string(point);
  }
  publicBlob_ = std::move(blob).bytes();
}

SshKey::SshKey(SshKey&&) noexcept = default;
SshKey& SshKey::operator=(SshKey&&) noexcept = default;
SshKey::~SshKey() = default;

namespace {

// OpenSSH's own format: "openssh-key-v1", cipher, KDF, the public keys, then the private section.
[[noreturn]] void wrongPassphrase() {
  throw SshKeyError("sshKeyWrongPassphrase", "The passphrase doesn’t open this private key.");
}

// The private section of a passphrase-protected key, decrypted: key and IV from bcrypt_pbkdf.
SecretBytes decryptSection(const std::string& cipher, ByteView kdfOptions, ByteView section, std::string_view passphrase) {
  const EVP_CIPHER* evp = cipher == "aes256-ctr"   ? EVP_aes_256_ctr()
                          : cipher == "aes192-ctr" ? EVP_aes_192_ctr()
                          : cipher == "aes128-ctr" ? EVP_aes_128_ctr()
                          : cipher == "aes256-cbc" ? EVP_aes_256_cbc()
                          : cipher == "aes128-cbc" ? EVP_aes_128_cbc()
                                                   : nullptr;
  if (!evp) unsupported();
  SshReader options(kdfOptions);
  ByteView salt = options.string();
  const std::uint32_t rounds = options.uint32();
  // ssh-keygen writes 16 by default; far more would keep the editor busy for minutes.
  if (rounds == 0 || rounds > 1024) unsupported();
  const auto keyLength = static_cast<std::size_t>(EVP_CIPHER_get_key_length(evp));
  const auto ivLength = static_cast<std::size_t>(EVP_CIPHER_get_iv_length(evp));
  SecretBytes keyAndIv = bcryptPbkdf(textBytes(passphrase), salt, rounds, keyLength + ivLength);
  if (section.size() % static_cast<std::size_t>(EVP_CIPHER_get_block_size(evp)) != 0) unreadable();
  SecretBytes plain(section.size() + 32);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int written = 0, tail = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx, evp, nullptr, keyAndIv.data(), keyAndIv.data() + keyLength) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_DecryptUpdate(ctx, plain.data(), &written, section.data(), static_cast<int>(section.size())) == 1 &&
            EVP_DecryptFinal_ex(ctx, plain.data() + written, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) unreadable();
  plain.resize(static_cast<std::size_t>(written + tail));
  return plain;
}

SshKey::Native readOpenSsh(const Armour& armour, std::string_view passphrase, SshKeyKind& kind, std::string& comment) {
  SecretBytes blob;
  try {
    blob = secretFromBase64(armour.body);
  } catch (const Base64Error&) {
    unreadable();
  }
  SshKey::Native native;
  try {
    SshReader reader(blob);
    static constexpr char kMagic[] = "openssh-key-v1";
    for (char c : std::string_view(kMagic, sizeof kMagic)) {
      if (reader.byte() != static_cast<std::uint8_t>(c)) unreadable();
    }
    std::string cipher = reader.text();
    std::string kdf = reader.text();
    ByteView kdfOptions = reader.string();
    const bool isEncrypted = cipher != "none" || kdf != "none";
    if (isEncrypted && (kdf != "bcrypt" || cipher == "none")) unsupported();
    if (isEncrypted && passphrase.empty()) encrypted();
    if (reader.uint32() != 1) unsupported();
    ByteView publicBlob = reader.string();
    ByteView section = reader.string();
    SecretBytes decrypted;
    if (isEncrypted) {
      decrypted = decryptSection(cipher, kdfOptions, section, passphrase);
      section = decrypted;
    }
    SshReader priv(section);
    // The two check words agree only when the section was decrypted with the right key.
    if (priv.uint32() != priv.uint32()) {
      if (isEncrypted) wrongPassphrase();
      unreadable();
    }
    std::string type = priv.text();
    if (type == "ssh-ed25519") {
      ByteView pub = priv.string();
      ByteView secret = priv.string();
      if (pub.size() != 32 || secret.size() != 64) unreadable();
      // The stored public half must be the one the seed makes, or signatures would not verify.
      std::array<std::uint8_t, 32> derived{};
      SecretBytes sk(64);
      crypto_sign_seed_keypair(derived.data(), sk.data(), secret.data());
      if (std::memcmp(derived.data(), pub.data(), 32) != 0) unreadable();
      native.ed25519 = std::move(sk);
      kind = SshKeyKind::ed25519;
    } else if (type == "ssh-rsa") {
      ByteView n = priv.mpint(), e = priv.mpint(), d = priv.mpint(), iqmp = priv.mpint(), p = priv.mpint(),
               q = priv.mpint();
      native.pkey = rsaFromComponents(n, e, d, iqmp, p, q);
      kind = SshKeyKind::rsa;
    } else {
      const Curve* curve = nullptr;
      for (const Curve& c : kCurves) {
        if (type == c.algorithm) curve = &c;
      }
      if (!curve) unsupported();
      if (priv.text() != curve->sshName) unreadable();
      ByteView point = priv.string();
      ByteView scalar = priv.mpint();
      native.pkey = ecFromComponents(*curve, point, scalar);
      kind = curve->kind;
    }
    comment = priv.text();
    (void)publicBlob;
  } catch (const SshWireError&) {
    unreadable();
  }
  return native;
}

int refusePassphrase(char*, int, int, void*) { return -1; }

// PKCS#8 and the older PKCS#1/SEC1 PEM keys, through OpenSSL's reader.
SshKey::Native readPem(std::string_view text, SshKeyKind& kind) {
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (!bio) throw std::bad_alloc();
  Pkey key(PEM_read_bio_PrivateKey(bio, nullptr, refusePassphrase, nullptr));
  BIO_free(bio);
  if (!key) unreadable();
  SshKey::Native native;
  if (EVP_PKEY_is_a(key.get(), "ED25519")) {
    SecretBytes seed(32);
    std::size_t length = seed.size();
    if (EVP_PKEY_get_raw_private_key(key.get(), seed.data(), &length) != 1 || length != 32) unreadable();
    std::array<std::uint8_t, 32> pub{};
    native.ed25519.resize(64);
    crypto_sign_seed_keypair(pub.data(), native.ed25519.data(), seed.data());
    kind = SshKeyKind::ed25519;
  } else if (EVP_PKEY_is_a(key.get(), "RSA")) {
    native.pkey = std::move(key);
    kind = SshKeyKind::rsa;
  } else if (EVP_PKEY_is_a(key.get(), "EC")) {
    char group[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1) {
      unreadable();
    }
    int nid = OBJ_sn2nid(group);
    if (nid == NID_undef) nid = EC_curve_nist2nid(group);
    const Curve* curve = nullptr;
    for (const Curve& c : kCurves) {
      if (c.nid == nid) curve = &c;
    }
    if (!curve) unsupported();
    native.pkey = std::move(key);
    kind = curve->kind;
  } else {
    unsupported();
  }
  return native;
}

}  // namespace

SshKey SshKey::parse(std::string_view text, std::string_view passphrase) {
  Armour armour = findArmour(text);
  // Passphrase-protected PEM and PKCS#8 keys are not opened here (ssh-keygen -p rewrites them).
  if (armour.label.find("ENCRYPTED") != std::string::npos ||
      (armour.headers && text.find("ENCRYPTED") != std::string_view::npos)) {
    encrypted();
  }
  SshKeyKind kind{};
  std::string comment;
  auto native = std::make_unique<Native>();
  if (armour.label == "OPENSSH PRIVATE KEY") {
    *native = readOpenSsh(armour, passphrase, kind, comment);
  } else if (armour.label == "PRIVATE KEY" || armour.label == "RSA PRIVATE KEY" || armour.label == "EC PRIVATE KEY") {
    *native = readPem(text.substr(text.find("-----BEGIN ")), kind);
  } else {
    unreadable();
  }
  return SshKey(kind, std::move(native), std::move(comment));
}

SshKey SshKey::generate(SshKeyKind kind, std::string comment, int rsaBits) {
  auto native = std::make_unique<Native>();
  if (kind == SshKeyKind::ed25519) {
    std::array<std::uint8_t, 32> pub{};
    native->ed25519.resize(64);
    crypto_sign_keypair(pub.data(), native->ed25519.data());
  } else if (kind == SshKeyKind::rsa) {
    if (rsaBits < 2048 || rsaBits > 16384) unsupported();
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(rsaBits));
    if (!key) throw std::runtime_error("RSA key generation failed");
    native->pkey.reset(key);
  } else {
    unsupported();
  }
  return SshKey(kind, std::move(native), std::move(comment));
}

namespace {
// An RSA key's private components as their magnitudes, in wiping memory.
SecretBytes secretBnParam(EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) throw std::runtime_error("cannot read the RSA key");
  Bn bn(raw);
  SecretBytes out(static_cast<std::size_t>(BN_num_bytes(bn.get())));
  BN_bn2bin(bn.get(), out.data());
  return out;
}
}  // namespace

SecretString SshKey::privateKeyText() const {
  // The private section is built in wiping memory: every part of it is key material.
  SecretBytes section;
  auto put = [&section](ByteView bytes) { section.insert(section.end(), bytes.begin(), bytes.end()); };
  auto putString = [&](ByteView bytes) {
    SshWriter length;
    length.uint32(static_cast<std::uint32_t>(bytes.size()));
    put(length.bytes());
    put(bytes);
  };
  auto putMpint = [&](ByteView magnitude) {
    std::size_t start = 0;
    while (start < magnitude.size() && magnitude[start] == 0) ++start;
    SecretBytes value;
    if (start < magnitude.size() && (magnitude[start] & 0x80) != 0) value.push_back(0);
    value.insert(value.end(), magnitude.begin() + static_cast<std::ptrdiff_t>(start), magnitude.end());
    putString(value);
  };
  std::array<std::uint8_t, 4> check{};
  randombytes_buf(check.data(), check.size());
  put(check);
  put(check);
  putString(textBytes(algorithm()));
  if (kind_ == SshKeyKind::ed25519) {
    putString(ByteView(native_->ed25519).subspan(32, 32));
    putString(native_->ed25519);
  } else if (kind_ == SshKeyKind::rsa) {
    EVP_PKEY* key = native_->pkey.get();
    for (const char* name : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
                             OSSL_PKEY_PARAM_RSA_COEFFICIENT1, OSSL_PKEY_PARAM_RSA_FACTOR1,
                             OSSL_PKEY_PARAM_RSA_FACTOR2}) {
      putMpint(secretBnParam(key, name));
    }
  } else {
    const Curve& curve = curveOf(kind_);
    SshReader blob(publicBlob_);
    blob.string();
    blob.string();
    ByteView point = blob.string();
    putString(textBytes(curve.sshName));
    putString(point);
    putMpint(secretBnParam(native_->pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY));
  }
  putString(textBytes(comment_));
  for (std::uint8_t pad = 1; section.size() % 8 != 0; ++pad) section.push_back(pad);

  SecretBytes whole;
  static constexpr char kMagic[] = "openssh-key-v1";
  whole.insert(whole.end(), kMagic, kMagic + sizeof kMagic);
  SshWriter header;
  header.string("none").string("none").string("").uint32(1).string(publicBlob_).uint32(
      static_cast<std::uint32_t>(section.size()));
  whole.insert(whole.end(), header.bytes().begin(), header.bytes().end());
  whole.insert(whole.end(), section.begin(), section.end());
  SecretString base64 = secretToBase64(whole);
  SecretString text("-----BEGIN OPENSSH PRIVATE KEY-----\n");
  for (std::size_t at = 0; at < base64.size(); at += 70) {
    text.append(base64.data() + at, std::min<std::size_t>(70, base64.size() - at));
    text.push_back('\n');
  }
  text.append("-----END OPENSSH PRIVATE KEY-----\n");
  return text;
}

std::string_view SshKey::algorithm() const noexcept {
  switch (kind_) {
    case SshKeyKind::ed25519: return "ssh-ed25519";
    case SshKeyKind::rsa: return "ssh-rsa";
    default: return curveOf(kind_).algorithm;
  }
}

std::string SshKey::keyType() const {
  switch (kind_) {
    case SshKeyKind::ed25519: return "ed25519";
    case SshKeyKind::ecdsaP256: return "ecdsa-p256";
    case SshKeyKind::ecdsaP384: return "ecdsa-p384";
    case SshKeyKind::ecdsaP521: return "ecdsa-p521";
    case SshKeyKind::rsa: return "rsa-" + std::to_string(EVP_PKEY_get_bits(native_->pkey.get()));
  }
  return {};
}

std::string SshKey::publicKeyLine(std::string_view comment) const {
  std::string line = std::string(algorithm()) + " " + toBase64(publicBlob_);
  if (!comment.empty()) line += " " + std::string(comment);
  return line;
}

std::string SshKey::fingerprint() const { return sshFingerprint(publicBlob_); }

namespace {

Bytes digestSign(EVP_PKEY* key, const EVP_MD* md, ByteView data) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) throw std::bad_alloc();
  std::size_t length = 0;
  Bytes signature;
  bool ok = EVP_DigestSignInit(ctx, nullptr, md, nullptr, key) == 1 &&
            EVP_DigestSign(ctx, nullptr, &length, data.data(), data.size()) == 1;
  if (ok) {
    signature.resize(length);
    ok = EVP_DigestSign(ctx, signature.data(), &length, data.data(), data.size()) == 1;
    signature.resize(length);
  }
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("signing failed");
  return signature;
}

}  // namespace

Bytes SshKey::sign(ByteView data, std::uint32_t flags) const {
  SshWriter out;
  if (kind_ == SshKeyKind::ed25519) {
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, data.data(), data.size(), native_->ed25519.data());
    out.string("ssh-ed25519").string(signature);
  } else if (kind_ == SshKeyKind::rsa) {
    const EVP_MD* md = EVP_sha1();
    std::string_view name = "ssh-rsa";
    if (flags & kSshRsaSha2_256) {
      md = EVP_sha256();
      name = "rsa-sha2-256";
    } else if (flags & kSshRsaSha2_512) {
      md = EVP_sha512();
      name = "rsa-sha2-512";
    }
    out.string(name).string(digestSign(native_->pkey.get(), md, data));
  } else {
    const Curve& curve = curveOf(kind_);
    Bytes der = digestSign(native_->pkey.get(), curve.digest(), data);
    const unsigned char* cursor = der.data();
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size()));
    if (!signature) throw std::runtime_error("signing failed");
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(signature, &r, &s);
    SshWriter inner;
    inner.mpint(fromBn(r)).mpint(fromBn(s));
    ECDSA_SIG_free(signature);
    out.string(curve.algorithm).string(inner.bytes());
  }
  return std::move(out).bytes();
}

std::string sshFingerprint(ByteView publicBlob) {
  std::string encoded = toBase64(sha256(publicBlob));
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  return "SHA256:" + encoded;
}

Bytes sshPublicBlobFromLine(std::string_view line) {
  auto skip = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  auto word = [&] {
    skip();
    auto end = line.find_first_of(" \t\r\n");
    std::string_view w = line.substr(0, end);
    line.remove_prefix(w.size());
    return w;
  };
  std::string_view type = word();
  std::string_view data = word();
  Bytes blob;
  try {
    blob = fromBase64(data);
    SshReader reader(blob);
    if (type.empty() || reader.text() != type) unreadable();
  } catch (const Base64Error&) {
    unreadable();
  } catch (const SshWireError&) {
    unreadable();
  }
  return blob;
}

}  // namespace zqr::crypto
