#pragma once
// Copies text to the system clipboard and clears it after a delay, but only while the clipboard
// still holds exactly that text: whatever the user copied since is never touched. At most one
// clear is pending; a new copy replaces it. Only a digest of the copied text is kept.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace zqr::host {

class ClipboardKeeper {
 public:
  ClipboardKeeper(TextClipboard& clipboard, MainLoopTimers& timers) : clipboard_(clipboard), timers_(timers) {}
  ~ClipboardKeeper();
  ClipboardKeeper(const ClipboardKeeper&) = delete;
  ClipboardKeeper& operator=(const ClipboardKeeper&) = delete;

  // Puts `text` on the clipboard; with `clearSeconds` above 0, clears it that much later.
  void copy(const std::string& text, int clearSeconds);

 private:
  using Digest = std::array<std::uint8_t, 32>;
  static Digest digestOf(const std::string& text);
  void clearIfUnchanged(std::uint64_t generation);

  TextClipboard& clipboard_;
  MainLoopTimers& timers_;
  std::optional<std::uint64_t> pending_;
  std::uint64_t generation_ = 0;  // which copy the pending clear belongs to
  Digest copied_{};
};

}  // namespace zqr::host
