#pragma once
// How answers travel: which content coding an answer gets (by what the caller accepts,
// the answer's size and what compressing it costs), and the streaming compressors.
// The thresholds come from the listing benchmark (docs/benchmarks/server.md).
#include "http/message.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zqr::server::http {

enum class Encoding { Identity, Gzip, Brotli };

struct AcceptedEncodings {
  bool gzip = false;
  bool brotli = false;
};

// Reads an Accept-Encoding header: codings listed with q=0 are refused, "*" stands for
// every coding not named.
AcceptedEncodings parseAcceptEncoding(std::string_view header);

// What the request's Accept-Encoding allows.
AcceptedEncodings takeAcceptEncoding(const Request &req);

// Answers below this size go as they are: they fit in one packet anyway.
inline constexpr std::size_t kMinCompressedSize = 1024;
// Brotli above this size costs more time than its smaller output saves: such an answer goes
// as it is to a caller that reads brotli (gzip would cost even more), gzip only to one that
// reads nothing else.
inline constexpr std::size_t kMaxBrotliSize = 64 * 1024 * 1024;
inline constexpr int kBrotliQuality = 1;
inline constexpr int kBrotliWindowBits = 18;
inline constexpr int kGzipLevel = 1;
// Above this size gzip skips the search for repeats (Huffman coding alone): the bulk of a
// large sync is base64 of ciphertext, where repeats are rare and searching for them
// cost more than twice the time of sending the answer uncompressed.
inline constexpr std::size_t kGzipFullSearchSize = 1024 * 1024;

// The coding for an answer of about `size` bytes.
Encoding chooseEncoding(const AcceptedEncodings &accepted, std::size_t size);

// The Content-Encoding value, empty for identity.
const char *encodingName(Encoding encoding);

// A streaming compressor: each call appends to `out` what it can; `finish` ends the
// stream. `flush` makes everything written so far decodable by the reader.
class Compressor {
public:
  virtual ~Compressor() = default;
  virtual void write(std::string_view data, std::string &out, bool flush) = 0;
  virtual void finish(std::string &out) = 0;
};

// The compressor for an answer of about `size` bytes; null for identity.
std::unique_ptr<Compressor> makeCompressor(Encoding encoding, std::size_t size);

// Compresses a JSON answer already built in `res` when the caller accepts a coding and
// it pays; sets Content-Encoding and Vary.
void encodeAnswer(const AcceptedEncodings &accepted, Response &res);

} // namespace zqr::server::http
