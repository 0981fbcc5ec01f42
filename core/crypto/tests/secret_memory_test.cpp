// Secrets stay out of swap and core dumps: secret buffers are locked in memory where the system
// allows it, and the programs switch off core dumps and debugger attachment by other users.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "crypto/bytes.hpp"
#include "crypto/process_protection.hpp"

namespace zqr::crypto {
namespace {

// Kilobytes of this process's memory locked with mlock, from /proc/self/status.
long lockedKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(SecretMemory, SecretBuffersAreLockedWhileTheyLiveWhereTheSystemAllows) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer answers mlock with success without locking anything.
  GTEST_SKIP() << "AddressSanitizer turns mlock into a no-op";
#endif
  rlimit limit{};
  ::getrlimit(RLIMIT_MEMLOCK, &limit);
  if (::geteuid() != 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 1024 * 1024)
    GTEST_SKIP() << "this system allows only " << limit.rlim_cur << " bytes of locked memory";
  const long before = lockedKilobytes();
  ASSERT_GE(before, 0);
  {
    SecretBytes key(512 * 1024, 0x5a);
    SecretString text(std::string(256 * 1024, 'k'));
    EXPECT_GE(lockedKilobytes() - before, 512 + 256 - 8);
  }
  EXPECT_LE(lockedKilobytes(), before + 8);
}

TEST(SecretMemory, ProtectedProcessesWriteNoCoreDumps) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    protectProcess();
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    bool ok = ::prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 && core.rlim_max == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zqr::crypto
