/*
 * Applies two process-wide Linux settings, a zero core-size limit and the non-dumpable flag, and
 * ignores both results.
 */
#include "crypto/process_protection.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace zqr::crypto {

void protectProcess() noexcept {
  // Zeroing the hard limit too keeps an unprivileged process from raising it again.
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace zqr::crypto
