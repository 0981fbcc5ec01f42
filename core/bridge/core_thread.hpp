#pragma once
// The one thread on which every core operation runs. Commands, timers and I/O completions are
// posted onto it; nothing else touches core state.
#include <functional>
#include <memory>

namespace asio {
class io_context;
}

namespace zqr::bridge {

class CoreThread {
 public:
  CoreThread();  // starts the thread
  ~CoreThread();  // stops the loop and joins; pending work is dropped
  CoreThread(const CoreThread&) = delete;
  CoreThread& operator=(const CoreThread&) = delete;

  void post(std::function<void()> work);
  bool onCoreThread() const;
  // Runs `work` on the core thread and waits for it (never call from the core thread).
  void runAndWait(std::function<void()> work);
  asio::io_context& context();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zqr::bridge
