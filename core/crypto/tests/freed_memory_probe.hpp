#pragma once
// Test support: shows whether a secret was still readable in a heap block when the block was
// freed. Link freed_memory_probe.cpp into a test program of its own: it replaces the global
// operator new and delete of that program.
#include <cstddef>
#include <string_view>

namespace zqr::testing {

class FreedMemoryProbe {
 public:
  // Watches for `marker` (at most 63 bytes) from now until destruction.
  explicit FreedMemoryProbe(std::string_view marker);
  ~FreedMemoryProbe();
  FreedMemoryProbe(const FreedMemoryProbe&) = delete;
  FreedMemoryProbe& operator=(const FreedMemoryProbe&) = delete;

  // Blocks freed while watching that still held the marker.
  std::size_t unwipedFrees() const;
};

}  // namespace zqr::testing
