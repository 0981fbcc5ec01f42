/*
 * Turns an Accept-Encoding header into two flags, picks a coding from them and the answer's size,
 * and compresses with zlib or brotli behind one streaming interface. encodeAnswer runs that whole
 * path on a finished body; a streamed answer uses chooseEncoding and makeCompressor directly and
 * feeds the compressor piece by piece. A compressor keeps its stream state between calls, so it
 * serves one answer: writes first, then a single finish.
 */
#include "http/answer_encoding.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <cctype>
#include <stdexcept>

namespace zqr::server::http {

namespace {

// The casts matter: std::isspace is undefined for a negative char, which a header byte above 127
// can be.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The q value of one list element ("gzip;q=0.5"); 1 when absent or unreadable.
double qualityOf(std::string_view params) {
  // Takes one parameter per round and stops at the first q: "a=1; q=0.5" skips "a=1", trims the
  // space and gives 0.5.
  while (!params.empty()) {
    auto semi = params.find(';');
    std::string_view param = trim(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
    if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
      try {
        return std::stod(std::string(param.substr(2)));
      } catch (const std::exception &) {
        return 1;
      }
    }
  }
  return 1;
}

// Wraps one zlib deflate stream; the destructor frees what deflateInit2 allocated, and does not
// run if the constructor throws.
class GzipCompressor final : public Compressor {
public:
  explicit GzipCompressor(int strategy) {
    // windowBits 15 + 16: a gzip wrapper rather than raw zlib.
    if (deflateInit2(&z_, kGzipLevel, Z_DEFLATED, 15 + 16, 8, strategy) != Z_OK)
      throw std::runtime_error("deflateInit2 failed");
  }
  ~GzipCompressor() override { deflateEnd(&z_); }
  void write(std::string_view data, std::string &out, bool flush) override {
    run(data, out, flush ? Z_SYNC_FLUSH : Z_NO_FLUSH);
  }
  void finish(std::string &out) override { run({}, out, Z_FINISH); }

private:
  // A full buffer means more output may be waiting, so the loop goes on until a round leaves room.
  // 150,000 bytes of output take three rounds: 65,536, 65,536 and 18,928. Finishing also needs
  // Z_STREAM_END, which says the gzip trailer is out.
  void run(std::string_view data, std::string &out, int mode) {
    z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    char buffer[64 * 1024];
    int rc;
    do {
      z_.next_out = reinterpret_cast<Bytef *>(buffer);
      z_.avail_out = sizeof buffer;
      rc = deflate(&z_, mode);
      // Z_BUF_ERROR is let through: it only means a round had nothing to do, as when the output
      // before it filled the buffer exactly.
      if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
      out.append(buffer, sizeof buffer - z_.avail_out);
    } while (z_.avail_out == 0 || (mode == Z_FINISH && rc != Z_STREAM_END));
  }
  // Zeroed because deflateInit2 reads the allocator fields, where null selects zlib's own.
  z_stream z_{};
};

class BrotliCompressor final : public Compressor {
public:
  BrotliCompressor() : state_(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr)) {
    if (!state_) throw std::runtime_error("brotli encoder not created");
    // Parameters have to be set before the first compress call; the encoder refuses changes after
    // that.
    BrotliEncoderSetParameter(state_, BROTLI_PARAM_QUALITY, kBrotliQuality);
    BrotliEncoderSetParameter(state_, BROTLI_PARAM_LGWIN, kBrotliWindowBits);
    BrotliEncoderSetParameter(state_, BROTLI_PARAM_MODE, BROTLI_MODE_TEXT);
  }
  ~BrotliCompressor() override { BrotliEncoderDestroyInstance(state_); }
  void write(std::string_view data, std::string &out, bool flush) override {
    run(data, out, flush ? BROTLI_OPERATION_FLUSH : BROTLI_OPERATION_PROCESS);
  }
  void finish(std::string &out) override { run({}, out, BROTLI_OPERATION_FINISH); }

private:
  void run(std::string_view data, std::string &out, BrotliEncoderOperation op) {
    std::size_t availIn = data.size();
    const auto *nextIn = reinterpret_cast<const std::uint8_t *>(data.data());
    for (;;) {
      // With no output space offered, the encoder keeps its output inside, and
      // BrotliEncoderTakeOutput hands it over below without a buffer here.
      std::size_t availOut = 0;
      if (!BrotliEncoderCompressStream(state_, op, &availIn, &nextIn, &availOut, nullptr, nullptr))
        throw std::runtime_error("brotli compression failed");
      std::size_t produced = 0;
      const std::uint8_t *bytes = BrotliEncoderTakeOutput(state_, &produced);
      out.append(reinterpret_cast<const char *>(bytes), produced);
      // Finishing is done when the encoder says so, other operations when all input is taken;
      // either way output still held inside calls for another round.
      bool done = op == BROTLI_OPERATION_FINISH ? BrotliEncoderIsFinished(state_) != 0 : availIn == 0;
      if (done && !BrotliEncoderHasMoreOutput(state_)) return;
    }
  }
  BrotliEncoderState *state_;
};

} // namespace

// "*" may come before or after the named codings, so its answer is kept aside and applied at the
// end: "*, gzip;q=0" gives brotli but not gzip. Weights above 0 are not ranked, and an empty
// header accepts neither coding.
AcceptedEncodings parseAcceptEncoding(std::string_view header) {
  AcceptedEncodings out;
  bool gzipNamed = false, brotliNamed = false;
  bool anyOther = false;
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view element = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    auto semi = element.find(';');
    std::string_view coding = trim(element.substr(0, semi));
    bool wanted = qualityOf(semi == std::string_view::npos ? std::string_view() : element.substr(semi + 1)) > 0;
    if (equalsIgnoringCase(coding, "gzip") || equalsIgnoringCase(coding, "x-gzip")) {
      gzipNamed = true;
      out.gzip = wanted;
    } else if (equalsIgnoringCase(coding, "br")) {
      brotliNamed = true;
      out.brotli = wanted;
    } else if (coding == "*") {
      anyOther = wanted;
    }
  }
  if (!gzipNamed) out.gzip = anyOther;
  if (!brotliNamed) out.brotli = anyOther;
  return out;
}

AcceptedEncodings takeAcceptEncoding(const Request &req) {
  return parseAcceptEncoding(req.get_header_value("Accept-Encoding"));
}

// For a caller that accepts both, 1,023 bytes go as they are, 1,024 bytes up to exactly 64 MiB as
// brotli, and one byte more as they are again.
Encoding chooseEncoding(const AcceptedEncodings &accepted, std::size_t size) {
  if (size < kMinCompressedSize) return Encoding::Identity;
  // A caller that reads brotli never gets gzip instead: for a large sync gzip costs the service
  // about three times the CPU of sending it as it is, and the caller more to inflate it.
  if (accepted.brotli) return size <= kMaxBrotliSize ? Encoding::Brotli : Encoding::Identity;
  if (accepted.gzip) return Encoding::Gzip;
  return Encoding::Identity;
}

const char *encodingName(Encoding encoding) {
  switch (encoding) {
  case Encoding::Gzip:
    return "gzip";
  case Encoding::Brotli:
    return "br";
  case Encoding::Identity:
    break;
  }
  return "";
}

// The size matters only to gzip: exactly 1 MiB still gets the full search, one byte more Huffman
// coding alone.
std::unique_ptr<Compressor> makeCompressor(Encoding encoding, std::size_t size) {
  switch (encoding) {
  case Encoding::Gzip:
    return std::make_unique<GzipCompressor>(size > kGzipFullSearchSize ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY);
  case Encoding::Brotli:
    return std::make_unique<BrotliCompressor>();
  case Encoding::Identity:
    break;
  }
  return nullptr;
}

void encodeAnswer(const AcceptedEncodings &accepted, Response &res) {
  if (res.body.empty() || res.has_header("Content-Encoding")) return;
  // Only JSON is worth it: attachments are ciphertext and do not shrink.
  if (res.get_header_value("Content-Type") != "application/json") return;
  // Set before the choice, so a JSON answer sent uncompressed carries it too and a cache keeps the
  // variants apart.
  res.set_header("Vary", "Accept-Encoding");
  Encoding encoding = chooseEncoding(accepted, res.body.size());
  auto compressor = makeCompressor(encoding, res.body.size());
  if (!compressor) return;
  std::string out;
  // No flush is needed, as finish follows at once and puts out whatever the compressor still
  // holds.
  compressor->write(res.body, out, false);
  compressor->finish(out);
  res.body = std::move(out);
  res.set_header("Content-Encoding", encodingName(encoding));
}

} // namespace zqr::server::http
