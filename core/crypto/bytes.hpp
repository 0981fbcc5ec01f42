#pragma once
// Byte strings, and their self-wiping twins for key material.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zqr::crypto {

using Bytes = std::vector<std::uint8_t>;
// What every function that only reads bytes takes: Bytes, SecretBytes, arrays and slices all fit.
using ByteView = std::span<const std::uint8_t>;

// Overwrites memory in a way the optimiser may not remove (sodium_memzero).
void wipeMemory(void* data, std::size_t size) noexcept;

// Keeps the pages under a secret buffer out of swap (mlock) while any secret lives on them, where
// the system allows it; a refusal (no privilege, limit reached) leaves the buffer usable as is.
void lockSecretMemory(const void* data, std::size_t size) noexcept;
void unlockSecretMemory(const void* data, std::size_t size) noexcept;

// Wipes every buffer before giving it back, so growth, reassignment and destruction
// never leave a copy of a secret in freed memory; buffers are locked in memory while they live.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>{}.allocate(n);
    lockSecretMemory(p, n * sizeof(T));
    return p;
  }
  void deallocate(T* p, std::size_t n) noexcept {
    wipeMemory(p, n * sizeof(T));
    unlockSecretMemory(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// Key material: keys, derived secrets, decrypted plaintexts.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Secret text (an account key, a recovery code). The destructor also wipes the
// short-string buffer inside the object, which the allocator never sees.
class SecretString : public std::basic_string<char, std::char_traits<char>, WipingAllocator<char>> {
 public:
  using Base = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
  using Base::Base;
  SecretString(const SecretString&) = default;
  SecretString(SecretString&&) noexcept = default;
  SecretString& operator=(const SecretString&) = default;
  SecretString& operator=(SecretString&&) noexcept = default;
  explicit SecretString(std::string_view text) : Base(text.data(), text.size()) {}
  ~SecretString() { wipeMemory(data(), capacity()); }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }
};

inline Bytes toBytes(ByteView bytes) { return Bytes(bytes.begin(), bytes.end()); }
inline SecretBytes toSecret(ByteView bytes) { return SecretBytes(bytes.begin(), bytes.end()); }

// Views over text, for hashing or encrypting it without a copy.
inline ByteView textBytes(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace zqr::crypto

namespace zqr {
using crypto::Bytes;
using crypto::ByteView;
using crypto::SecretBytes;
using crypto::SecretString;
}  // namespace zqr
