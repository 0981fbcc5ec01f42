#include "crypto/bytes.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

namespace zqr::crypto {

void wipeMemory(void* data, std::size_t size) noexcept {
  if (data != nullptr && size > 0) sodium_memzero(data, size);
}

namespace {

// mlock does not count: one munlock releases a page for every buffer on it. Small secrets share
// pages, so each page is locked while at least one secret buffer lies on it.
struct PageLocks {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::size_t> users;  // page address -> live buffers on it
  std::uintptr_t pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
};

PageLocks& pageLocks() {
  static auto* locks = new PageLocks();  // never destroyed: buffers may outlive static destruction
  return *locks;
}

// Calls `visit(locks, page)` under the lock for every page under [data, data + size).
template <class Visit>
void forEachPage(const void* data, std::size_t size, Visit visit) noexcept {
  if (data == nullptr || size == 0) return;
  auto& locks = pageLocks();
  const auto first = reinterpret_cast<std::uintptr_t>(data) & ~(locks.pageSize - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
  std::lock_guard guard(locks.mutex);
  for (auto page = first; page < end; page += locks.pageSize) visit(locks, page);
}

}  // namespace

void lockSecretMemory(const void* data, std::size_t size) noexcept {
  forEachPage(data, size, [](PageLocks& locks, std::uintptr_t page) {
    // A refusal (no privilege, limit reached) leaves the page unlocked; the buffer works anyway.
    if (locks.users[page]++ == 0) ::mlock(reinterpret_cast<void*>(page), locks.pageSize);
  });
}

void unlockSecretMemory(const void* data, std::size_t size) noexcept {
  forEachPage(data, size, [](PageLocks& locks, std::uintptr_t page) {
    auto it = locks.users.find(page);
    if (it != locks.users.end() && --it->second == 0) {
      ::munlock(reinterpret_cast<void*>(page), locks.pageSize);
      locks.users.erase(it);
    }
  });
}

}  // namespace zqr::crypto
