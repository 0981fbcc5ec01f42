/*
 * Keeps listeners in id order under one mutex and calls copies of them with it released.
 */
#include "bridge/event_hub.hpp"

#include <vector>

namespace zqr::bridge {

std::uint64_t EventHub::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  auto id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void EventHub::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void EventHub::emit(const std::string& event, const nlohmann::json& payload) {
  std::vector<Listener> targets;
  {
    // Call outside the lock so a listener may unsubscribe itself.
    std::lock_guard lock(mutex_);
    for (auto& [id, l] : listeners_) targets.push_back(l);
  }
  // The copy is a snapshot: a listener removed by another thread meanwhile still gets this event.
  for (auto& l : targets) l(event, payload);
}

}  // namespace zqr::bridge
