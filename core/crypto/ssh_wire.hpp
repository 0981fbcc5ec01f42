#pragma once
// The SSH wire encoding (uint32, length-prefixed strings, mpints) shared by keys and the agent protocol.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crypto/bytes.hpp"

namespace zqr::crypto {

// A message or key blob that ends early or is malformed.
class SshWireError : public std::runtime_error {
 public:
  SshWireError() : std::runtime_error("malformed SSH message") {}
};

class SshWriter {
 public:
  SshWriter& byte(std::uint8_t value) {
    out_.push_back(value);
    return *this;
  }
  SshWriter& uint32(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(value >> shift));
    return *this;
  }
  SshWriter& string(ByteView value) {
    uint32(static_cast<std::uint32_t>(value.size()));
    out_.insert(out_.end(), value.begin(), value.end());
    return *this;
  }
  SshWriter& string(std::string_view value) { return string(textBytes(value)); }
  // An unsigned big-endian magnitude as an mpint: leading zeros dropped, a zero byte added when the
  // top bit is set, zero as the empty string.
  SshWriter& mpint(ByteView magnitude) {
    std::size_t start = 0;
    while (start < magnitude.size() && magnitude[start] == 0) ++start;
    ByteView digits = magnitude.subspan(start);
    bool pad = !digits.empty() && (digits[0] & 0x80) != 0;
    uint32(static_cast<std::uint32_t>(digits.size() + (pad ? 1 : 0)));
    if (pad) out_.push_back(0);
    out_.insert(out_.end(), digits.begin(), digits.end());
    return *this;
  }
  SshWriter& raw(ByteView value) {
    out_.insert(out_.end(), value.begin(), value.end());
    return *this;
  }
  const Bytes& bytes() const& noexcept { return out_; }
  Bytes bytes() && noexcept { return std::move(out_); }

 private:
  Bytes out_;
};

class SshReader {
 public:
  explicit SshReader(ByteView data) : data_(data) {}
  std::uint8_t byte() {
    need(1);
    return data_[at_++];
  }
  std::uint32_t uint32() {
    need(4);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | data_[at_++];
    return value;
  }
  ByteView string() {
    std::uint32_t length = uint32();
    need(length);
    ByteView value = data_.subspan(at_, length);
    at_ += length;
    return value;
  }
  std::string text() {
    ByteView value = string();
    return {reinterpret_cast<const char*>(value.data()), value.size()};
  }
  // An mpint as its unsigned magnitude (negative values are refused: keys never hold them).
  ByteView mpint() {
    ByteView value = string();
    if (!value.empty() && (value[0] & 0x80) != 0) throw SshWireError();
    while (!value.empty() && value[0] == 0) value = value.subspan(1);
    return value;
  }
  ByteView rest() noexcept { return data_.subspan(at_); }
  bool done() const noexcept { return at_ == data_.size(); }

 private:
  void need(std::size_t count) const {
    if (data_.size() - at_ < count) throw SshWireError();
  }
  ByteView data_;
  std::size_t at_ = 0;
};

}  // namespace zqr::crypto
