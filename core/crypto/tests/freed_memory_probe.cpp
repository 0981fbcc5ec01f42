// Global operator new and delete over malloc and free; while a probe watches, every block is
// searched for its marker before it goes back to the heap.
#include "crypto/tests/freed_memory_probe.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> hits{0};
char marker[64];
std::size_t markerLength = 0;

void inspect(void* block) {
  if (!block || !watching.load(std::memory_order_acquire)) return;
  if (::memmem(block, ::malloc_usable_size(block), marker, markerLength)) ++hits;
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  inspect(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace zqr::testing {

FreedMemoryProbe::FreedMemoryProbe(std::string_view text) {
  if (text.empty() || text.size() >= sizeof(marker)) throw std::invalid_argument("marker length");
  std::memcpy(marker, text.data(), text.size());
  markerLength = text.size();
  hits = 0;
  watching.store(true, std::memory_order_release);
}

FreedMemoryProbe::~FreedMemoryProbe() { watching.store(false, std::memory_order_release); }

std::size_t FreedMemoryProbe::unwipedFrees() const { return hits.load(); }

}  // namespace zqr::testing
