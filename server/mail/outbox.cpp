#include "mail/outbox.hpp"

#include "clock.hpp"
#include "files/atomic_write.hpp"
#include "crypto/ids.hpp"

namespace zqr::server::mail {

OutboxMailer::OutboxMailer(std::filesystem::path dir, std::string from) : dir_(std::move(dir)), from_(std::move(from)) {
  std::filesystem::create_directories(dir_);
}

void OutboxMailer::send(const Message &msg) {
  // Time first so a directory listing sorts in sending order; the random part keeps
  // names unique within one millisecond.
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%015lld", static_cast<long long>(nowMs()));
  auto name = std::string(stamp) + "-" + crypto::randomToken(6) + ".eml";
  files::writeFileAtomically(dir_ / name, formatMessage(msg, from_));
}

} // namespace zqr::server::mail
