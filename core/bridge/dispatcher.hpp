#pragma once
// The core API entry point every transport uses: a command name and a JSON argument object in,
// a JSON result or an error object out. Runs the command on the core thread.
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

#include "bridge/core_session.hpp"
#include "bridge/core_thread.hpp"
#include "bridge/event_hub.hpp"

namespace zqr::bridge {

// {ok: true, value: result} or {ok: false, value: error object}.
struct Outcome {
  bool ok = false;
  nlohmann::json value;
};

class Dispatcher {
 public:
  using Done = std::function<void(Outcome)>;
  Dispatcher(CoreThread& thread, CoreSession& session) : thread_(thread), session_(session) {}

  // May be called from any thread; `done` runs on the core thread.
  void invoke(std::string name, nlohmann::json args, Done done);
  // Runs on the calling thread, which must be the core thread (used by invoke and tests).
  void invokeHere(const std::string& name, nlohmann::json args, Done done);

 private:
  CoreThread& thread_;
  CoreSession& session_;
};

// The whole core of one program: its thread, event hub, session and dispatcher, built and torn
// down in the right order (the session is created and destroyed on the core thread).
class Core {
 public:
  explicit Core(CoreConfig config);
  ~Core();
  Dispatcher& dispatcher() { return *dispatcher_; }
  EventHub& events() { return events_; }
  CoreThread& thread() { return thread_; }

  // Blocking convenience for callers off the core thread (browser-mode handlers, tests).
  Outcome invokeAndWait(const std::string& name, nlohmann::json args);

 private:
  CoreThread thread_;
  EventHub events_;
  std::unique_ptr<CoreSession> session_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace zqr::bridge
