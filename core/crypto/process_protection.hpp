#pragma once
// Keeps a program's secrets out of core dumps: the desktop app and the command line call this
// first thing in main.
namespace zqr::crypto {

// No core dumps (RLIMIT_CORE 0) and not dumpable (PR_SET_DUMPABLE 0), which also keeps other
// processes of the same user from attaching a debugger or reading /proc/PID/mem. Failures are
// ignored: the program still runs where the system refuses.
void protectProcess() noexcept;

}  // namespace zqr::crypto
