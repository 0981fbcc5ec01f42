/*
 * Tests attachment encryption as a stream: a 24-byte header, then chunks of up to 65536 plaintext
 * bytes that each grow by 17, the last one marked as final. Sizes around the chunk limits are
 * checked first, then the ways in which a stored file can go wrong. The tests separate two
 * messages: truncated when the chunks do not finish where the data does, damaged when a chunk
 * fails authentication.
 */
#include <gtest/gtest.h>

#include <string>

#include "crypto/envelope.hpp"
#include "crypto/file_stream.hpp"
#include "error_message.hpp"

using namespace zqr::crypto;
using zqr::crypto::testing::errorMessageOf;

namespace {

const char* const damagedMessage = "Attachment is damaged or the key is wrong";
const char* const truncatedMessage = "Attachment is truncated";

Bytes patterned(std::size_t size) {
  Bytes out(size);
  // i * 7 alone repeats every 256 bytes and would make all full chunks identical; i / 251 shifts
  // the pattern. Byte 44 is 52, but byte 300 is 2101 mod 256 = 53.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return out;
}

struct FileStreamFixture : ::testing::Test {
  SecretBytes key = newSymmetricKey();
  std::string decryptMessage(ByteView encrypted) const {
    return errorMessageOf([&] { decryptFile(key, encrypted); });
  }
};

}  // namespace

TEST_F(FileStreamFixture, RoundTripsAroundChunkBoundaries) {
  struct Case {
    std::size_t size;
    std::size_t encryptedSize;
  };
  // The size is 24 + 17 per chunk + the plaintext, with at least one chunk. 200000 bytes fill
  // three chunks (196608) and leave 3392 for a fourth, so 24 + 68 + 200000 = 200092.
  const Case cases[] = {
      {0, 41},                           // one empty final chunk
      {1, 24 + 17 + 1},
      {65535, 24 + 17 + 65535},
      {65536, 24 + 65553},               // one full final chunk, no empty second one
      {65537, 24 + 2 * 17 + 65537},      // a second chunk of one byte
      {3 * 65536, 24 + 3 * 17 + 3 * 65536},
      {200000, 24 + 4 * 17 + 200000},
  };
  for (const auto& c : cases) {
    const Bytes plaintext = patterned(c.size);
    const Bytes encrypted = encryptFile(key, plaintext);
    EXPECT_EQ(encrypted.size(), c.encryptedSize) << c.size;
    EXPECT_EQ(encryptedFileSize(c.size), c.encryptedSize) << c.size;
    EXPECT_EQ(toBytes(decryptFile(key, encrypted)), plaintext) << c.size;
  }
}

TEST_F(FileStreamFixture, SameFileTwiceDiffers) {
  const Bytes plaintext = patterned(100);
  EXPECT_NE(encryptFile(key, plaintext), encryptFile(key, plaintext));
}

TEST_F(FileStreamFixture, MissingOrExtraDataIsTruncation) {
  const Bytes encrypted = encryptFile(key, patterned(65537));
  // The last chunk holds one byte and so takes 18. What remains is a valid first chunk that is not
  // marked final, hence truncation and not damage.
  const Bytes withoutLastChunk(encrypted.begin(), encrypted.end() - 18);
  EXPECT_EQ(decryptMessage(withoutLastChunk), truncatedMessage);

  // Bytes after a full final chunk are read as a chunk of their own, after the end.
  const Bytes fullFinal = encryptFile(key, patterned(2 * 65536));
  Bytes appended = fullFinal;
  appended.push_back(0);
  EXPECT_EQ(decryptMessage(appended), truncatedMessage);
  Bytes appendedChunk = fullFinal;
  // Appends the complete first chunk of another file: even data of a proper chunk size is not
  // accepted after the end.
  appendedChunk.insert(appendedChunk.end(), encrypted.begin() + 24, encrypted.begin() + 24 + 65553);
  EXPECT_EQ(decryptMessage(appendedChunk), truncatedMessage);
  // After a short final chunk, the reader takes them into that chunk, which then fails.
  Bytes appendedToShort = encrypted;
  appendedToShort.push_back(0);
  EXPECT_EQ(decryptMessage(appendedToShort), damagedMessage);

  // A header without a chunk is incomplete, since even an empty file has one chunk and takes 41
  // bytes.
  const Bytes headerOnly(encrypted.begin(), encrypted.begin() + 24);
  EXPECT_EQ(decryptMessage(headerOnly), truncatedMessage);
  EXPECT_EQ(decryptMessage(Bytes(10, 0)), truncatedMessage);
  EXPECT_EQ(decryptMessage(Bytes{}), truncatedMessage);
}

TEST_F(FileStreamFixture, AnyFlippedByteOrWrongKeyIsDamage) {
  const Bytes encrypted = encryptFile(key, patterned(65537));
  // Covers both ends of the header, the first and last byte of the first chunk, then the first and
  // last byte of the second.
  for (std::size_t position : {std::size_t{0}, std::size_t{23}, std::size_t{24},
                               std::size_t{24 + 65552}, std::size_t{24 + 65553},
                               encrypted.size() - 1}) {
    Bytes flipped = encrypted;
    flipped[position] ^= 0x80;
    EXPECT_EQ(decryptMessage(flipped), damagedMessage) << position;
  }
  const SecretBytes otherKey = newSymmetricKey();
  EXPECT_EQ(errorMessageOf([&] { decryptFile(otherKey, encrypted); }), damagedMessage);

  // Reordered chunks fail authentication too.
  const Bytes three = encryptFile(key, patterned(3 * 65536));
  Bytes swapped(three.begin(), three.begin() + 24);
  const std::size_t chunk = 65536 + 17;
  // Writes chunk two, chunk one, then chunk three. Their bytes are intact, so only the order can
  // cause the failure.
  swapped.insert(swapped.end(), three.begin() + 24 + chunk, three.begin() + 24 + 2 * chunk);
  swapped.insert(swapped.end(), three.begin() + 24, three.begin() + 24 + chunk);
  swapped.insert(swapped.end(), three.begin() + 24 + 2 * chunk, three.end());
  EXPECT_EQ(decryptMessage(swapped), damagedMessage);
}

// Cutting 5 of 1041 bytes leaves a last chunk of 1012 bytes. It is still read as a chunk but no
// longer authenticates, unlike a chunk that is missing altogether.
TEST_F(FileStreamFixture, CuttingIntoTheLastChunkIsDamage) {
  const Bytes encrypted = encryptFile(key, patterned(1000));
  const Bytes cut(encrypted.begin(), encrypted.end() - 5);
  EXPECT_EQ(decryptMessage(cut), damagedMessage);
}
