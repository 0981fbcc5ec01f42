/*
 * Pairs each copy with a generation number, checked when the timer fires and again when the
 * clipboard read answers, since a new copy can arrive in either gap.
 */
#include "commands/clipboard_keeper.hpp"

#include <sodium.h>

namespace zqr::host {

ClipboardKeeper::~ClipboardKeeper() {
  // The timer callback captures this, so it must not fire after destruction.
  if (pending_) timers_.cancel(*pending_);
}

ClipboardKeeper::Digest ClipboardKeeper::digestOf(const std::string& text) {
  Digest d{};
  crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
  return d;
}

void ClipboardKeeper::copy(const std::string& text, int clearSeconds) {
  clipboard_.setText(text);
  // Happens even when clearSeconds is 0: an earlier copy's clear is dropped and the new text
  // stays.
  if (pending_) timers_.cancel(*pending_);
  pending_.reset();
  const std::uint64_t generation = ++generation_;
  copied_ = digestOf(text);
  if (clearSeconds > 0) pending_ = timers_.after(clearSeconds, [this, generation] { clearIfUnchanged(generation); });
}

void ClipboardKeeper::clearIfUnchanged(std::uint64_t generation) {
  if (generation != generation_) return;
  pending_.reset();
  const Digest expected = copied_;
  clipboard_.readText([this, generation, expected](std::optional<std::string> now) {
    // A later copy owns the clipboard now; the unreadable clipboard is cleared rather than left.
    if (generation != generation_) return;
    // An empty optional means the clipboard couldn't be read.
    bool ours = !now || digestOf(*now) == expected;
    if (now) sodium_memzero(now->data(), now->size());
    if (ours) clipboard_.setText("");
  });
}

}  // namespace zqr::host
