/*
 * Gives the commands their secrets and a client to use them with. SecretInput reads from the
 * terminal or from stdin, as its flag says, and stdin lines are used up in call order, so the
 * order of reads in a command is its input format. ClientSession owns an event loop and a client
 * built on it, and drives each coroutine to its end through run(). Unlocking picks a remembered
 * account, answers a device-code demand if one comes, and reports when the client is offline.
 */
#include "client_session.hpp"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "api/api_error.hpp"
#include "crypto/kdf.hpp"

namespace zqr::cli {
namespace {

// Small Argon2id parameters for tests: ZQR_KDF="OPSLIMIT:MEMLIMIT" (never for real accounts).
std::optional<client::KdfLimits> kdfFromEnvironment() {
  const char* text = std::getenv("ZQR_KDF");
  if (!text || !*text) return std::nullopt;
  unsigned long long ops = 0, mem = 0;
  // Both numbers must be present and above zero: "2:67108864" gives ops 2 and mem 67108864, while
  // "2" or "0:8" gives no limits at all.
  if (std::sscanf(text, "%llu:%llu", &ops, &mem) != 2 || ops == 0 || mem == 0) return std::nullopt;
  return client::KdfLimits{ops, mem};
}

std::string readStdinLine() {
  std::string line;
  // getline fails only when nothing is left, so a last line without a newline still counts. The
  // '\r' of a CRLF line is dropped below, or it would become part of the password.
  if (!std::getline(std::cin, line)) throw UserError("Expected another line on standard input.");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

SecretString SecretInput::password(const std::string& prompt) {
  if (fromStdin_) {
    std::string line = readStdinLine();
    SecretString out(line);
    // Wiped only after the SecretString is built, and up to the capacity, so that bytes past the
    // current length, such as a dropped '\r', go too.
    crypto::wipeMemory(line.data(), line.capacity());
    return out;
  }
  // The terminal is opened directly, so the prompt still works when stdin or stdout is redirected.
  std::FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) throw UserError("No terminal to ask for the password; use --password-stdin.");
  int fd = ::fileno(tty);
  termios old{};
  // If the settings can't be read there is nothing to change or restore, and both tcsetattr calls
  // are skipped.
  bool noTerminal = ::tcgetattr(fd, &old) != 0;
  if (!noTerminal) {
    termios quiet = old;
    // Only ECHO is cleared; line editing stays on, so backspace works and the text arrives at
    // Enter.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::fputs(prompt.c_str(), tty);
  // The stream is open for both writing and reading, and C requires a flush between the two; it
  // also makes the prompt appear before the wait.
  std::fflush(tty);
  SecretString out;
  // c is an int so that EOF stays distinct from a byte of value 0xFF.
  for (int c; (c = std::fgetc(tty)) != EOF && c != '\n';) out.push_back(static_cast<char>(c));
  if (!noTerminal) ::tcsetattr(fd, TCSAFLUSH, &old);
  // Enter was not echoed, so the cursor is still on the prompt's line.
  std::fputs("\n", tty);
  std::fclose(tty);
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return out;
}

std::string SecretInput::line(const std::string& prompt) {
  // With stdin piped the prompt is left out even without --password-stdin.
  if (fromStdin_ || !::isatty(STDIN_FILENO)) return readStdinLine();
  std::cerr << prompt << std::flush;
  return readStdinLine();
}

std::string readRestOfStdin() {
  std::stringstream all;
  all << std::cin.rdbuf();
  return all.str();
}

ClientSession::ClientSession(const GlobalOptions& global) {
  client::ClientOptions opts;
  opts.apiBase = global.api;
  auto folder = global.dataDir.empty() ? client::defaultDataFolder() : std::filesystem::path(global.dataDir);
  opts.store = std::make_shared<client::FileStore>(folder);
  opts.deviceName = "Zentrovale Vault command line";
  opts.kdf = kdfFromEnvironment();
  client_ = client::VaultClient::create(io_.get_executor(), std::move(opts));
}

// An exception leaving a destructor would end the program, so a failed lock is dropped here;
// lock() lets the caller see it.
ClientSession::~ClientSession() {
  // Always through the client's lock, even when signed out: it also waits for the key work
  // and other background runs, whose answers must not reach a loop that is gone.
  try {
    run(client_->lock());
  } catch (...) {
  }
}

void ClientSession::lock() {
  if (client_->unlocked() || client_->api().session) run(client_->lock());
}

void ClientSession::finishWithCode(client::NeedsDeviceCode& pending, SecretInput& input) {
  std::cerr << "We sent a 6-digit code to " << pending.maskedEmail << ".\n";
  // On a terminal, refusals 1 and 2 are printed and the code is asked for again, and the third is
  // rethrown. From stdin the first is rethrown, as the next line may be meant for something else.
  int tries = input.fromStdin() ? 1 : 3;
  for (int attempt = 1;; ++attempt) {
    std::string code = input.line("Code: ");
    try {
      run(pending.finish(code));
      return;
    } catch (const api::ApiError& e) {
      if (attempt >= tries) throw;
      std::cerr << e.what() << "\n";
    }
  }
}

std::string invitationToken(SecretString typed) {
  std::string text(typed.view());
  if (auto at = text.find("invite="); at != std::string::npos) {
    // Skips the 7 characters of "invite=" and stops at the next '&': "invite=abc&x=1" becomes
    // "abc". Text without "invite=" is taken whole as the token.
    text = text.substr(at + 7);
    text = text.substr(0, text.find('&'));
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  if (text.empty()) throw UserError("Enter the invitation’s token or link.");
  return text;
}

void ClientSession::unlock(SecretInput& input, const std::string& email) {
  // Checked before the prompt, so nobody types a password for nothing; unlockWith checks again
  // because commands also call it directly.
  if (client_->accounts().empty()) throw UserError("No account on this device yet. Run “zqr signin --email …” first.");
  unlockWith(input.password(), input, email);
}

void ClientSession::unlockWith(SecretString password, SecretInput& input, const std::string& email) {
  auto accounts = client_->accounts();
  if (accounts.empty()) throw UserError("No account on this device yet. Run “zqr signin --email …” first.");
  // Points into the local accounts list, which must therefore outlive the unlock run below.
  const client::RememberedAccount* chosen = &accounts.front();
  if (!email.empty()) {
    chosen = nullptr;
    const auto want = crypto::normaliseEmail(email);
    for (const auto& a : accounts) {
      if (crypto::normaliseEmail(a.email).view() == want.view()) chosen = &a;
    }
    if (!chosen) throw UserError("That account is not remembered on this device. Run “zqr signin” first.");
  }
  try {
    run(client_->unlock(*chosen, std::move(password)));
  } catch (client::NeedsDeviceCode& pending) {
    finishWithCode(pending, input);
  }
  if (client_->offline()) std::cerr << offlineNotice(client_->lastSync()) << "\n";
}

std::string offlineNotice(std::int64_t lastSyncMs) {
  std::string when = "an earlier sync";
  if (lastSyncMs > 0) {
    // Milliseconds become whole seconds, shown in local time: 1700000000999 gives 1700000000.
    // Zero, a negative value or a failed conversion keeps the vague wording.
    std::time_t t = static_cast<std::time_t>(lastSyncMs / 1000);
    char text[32];
    std::tm local{};
    if (::localtime_r(&t, &local) && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) > 0) when = text;
  }
  return "Offline: Zentrovale Vault can’t be reached, so this shows your vaults as of the last sync (" + when + ").";
}

void addPasswordStdinFlag(CLI::App* cmd, bool& flag) {
  cmd->add_flag("--password-stdin", flag, "Read the master password (and a device code) from standard input");
}

}  // namespace zqr::cli
