#pragma once
// Fans core events out to every connected front end (the desktop webview, browser-mode event
// streams). Listeners are called on the emitting thread and hop to their own thread themselves.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace zqr::bridge {

class EventHub {
 public:
  using Listener = std::function<void(const std::string& event, const nlohmann::json& payload)>;

  std::uint64_t subscribe(Listener listener);
  void unsubscribe(std::uint64_t id);
  void emit(const std::string& event, const nlohmann::json& payload);

 private:
  std::mutex mutex_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace zqr::bridge
