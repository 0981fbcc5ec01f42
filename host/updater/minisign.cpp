/*
 * Turns minisign keys and signatures from text into fixed-size records and checks them with
 * libsodium. The parsers share the small text helpers and throw VerifyError on input that doesn't
 * fit, so a record they return was copied from decoded data of the right length. verifyFile runs
 * verifyTrustedComment first, so a file is read only once the key id and the signed comment hold.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace zqr::host::minisign {
namespace {

std::optional<std::vector<std::uint8_t>> fromBase64(const std::string& text) {
  // Four characters carry three bytes, and the extra 3 cover a remainder: 56 characters get 45
  // bytes of room for a 42-byte key record.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // With `end` passed, libsodium stops at a foreign character without failing, so comparing it
  // with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string trim(const std::string& s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// A final newline adds no empty line, but a blank line counts, and the callers' exact line counts
// depend on both: "a\r\nb\n" gives two lines, "a\n\nb" three.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

PublicKey parsePublicKey(const std::string& encoded) {
  const VerifyError bad("The updater's public key is not valid.");
  auto text = fromBase64(trim(encoded));
  if (!text) throw bad;
  auto keyLines = lines(std::string(text->begin(), text->end()));
  if (keyLines.size() != 2 || !startsWith(keyLines[0], "untrusted comment:")) throw bad;
  auto record = fromBase64(trim(keyLines[1]));
  // The record is 2 bytes of algorithm, 8 of key id and 32 of key; its size is tested before it is
  // indexed.
  if (!record || record->size() != 42 || (*record)[0] != 'E' || (*record)[1] != 'd') throw bad;
  PublicKey key;
  std::copy_n(record->begin() + 2, 8, key.keyId.begin());
  std::copy_n(record->begin() + 10, 32, key.key.begin());
  return key;
}

Signature parseSignature(const std::string& given) {
  const VerifyError bad("The update's signature can't be read.");
  std::string text = trim(given);
  // A colon and a space are outside the base64 alphabet, so encoded text can't be mistaken for the
  // plain form.
  if (!startsWith(text, "untrusted comment:")) {
    auto decoded = fromBase64(text);
    if (!decoded) throw bad;
    text = trim(std::string(decoded->begin(), decoded->end()));
  }
  auto sigLines = lines(text);
  if (sigLines.size() != 4 || !startsWith(sigLines[0], "untrusted comment:") ||
      !startsWith(sigLines[2], "trusted comment: "))
    throw bad;
  auto record = fromBase64(trim(sigLines[1]));
  auto global = fromBase64(trim(sigLines[3]));
  // 74 is 2 bytes of algorithm, 8 of key id and 64 of signature; the copies below rely on these
  // sizes.
  if (!record || record->size() != 74 || !global || global->size() != 64) throw bad;
  Signature sig;
  if ((*record)[0] != 'E' || ((*record)[1] != 'D' && (*record)[1] != 'd')) throw bad;
  sig.prehashed = (*record)[1] == 'D';
  std::copy_n(record->begin() + 2, 8, sig.keyId.begin());
  std::copy_n(record->begin() + 10, 64, sig.signature.begin());
  // Not trimmed, because the global signature covers these bytes, spaces included.
  sig.trustedComment = sigLines[2].substr(std::strlen("trusted comment: "));
  std::copy_n(global->begin(), 64, sig.globalSignature.begin());
  return sig;
}

void verifyTrustedComment(const Signature& sig, const PublicKey& key) {
  // Returns 1 when the library is already set up, so repeated calls are fine and only a negative
  // result is a failure.
  if (sodium_init() < 0) throw VerifyError("The update's signature could not be checked.");
  if (sig.keyId != key.keyId) throw VerifyError("The update was signed with a different key.");
  // The trusted comment is signed together with the file's signature.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  if (crypto_sign_verify_detached(sig.globalSignature.data(), global.data(), global.size(), key.key.data()) != 0)
    throw VerifyError("The update's signature is not valid.");
}

std::array<std::uint8_t, 64> verifyFile(const std::filesystem::path& file, const Signature& sig, const PublicKey& key) {
  verifyTrustedComment(sig, key);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw VerifyError("The downloaded update could not be read.");
  std::vector<std::uint8_t> buffer(1 << 16);
  std::vector<std::uint8_t> whole;  // the signed bytes of the older "Ed": the whole file
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  // A short last read fails the stream, so gcount is what keeps its bytes: a 70,000-byte file
  // arrives as 65,536 and then 4,464.
  while (in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(in.gcount()));
    if (!sig.prehashed) whole.insert(whole.end(), buffer.begin(), buffer.begin() + in.gcount());
  }
  if (in.bad()) throw VerifyError("The downloaded update could not be read.");
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  const auto* message = sig.prehashed ? digest.data() : whole.data();
  auto length = sig.prehashed ? digest.size() : whole.size();
  if (crypto_sign_verify_detached(sig.signature.data(), message, length, key.key.data()) != 0)
    throw VerifyError("The update's signature is not valid.");
  return digest;
}

}  // namespace zqr::host::minisign
