// zqr export --vault ID [-o FILE]: a vault's items as a plain CSV file, when the
// organisation allows exports and the vault grants the export right.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "client/policies.hpp"
#include "client_session.hpp"
#include "items/export_csv.hpp"

namespace zqr::cli {
namespace {

using client::Json;

struct ExportArgs {
  std::string vault;
  // Empty means a file name made from the vault's name, "-" means standard output, and anything
  // else is a path.
  std::string output;
  bool force = false;
  bool passwordStdin = false;
  std::string email;
};

// Written only by its owner (mode 0600) and never over an existing file unless asked:
// the file holds every password of the vault in the clear.
void writePrivateFile(const std::string& path, std::string_view text, bool force) {
  // Removing the old file lets the exclusive create below succeed and gives the new one its own
  // mode; truncating the old file would keep whatever permissions it had. A failed unlink isn't
  // checked here, as open then reports the problem.
  if (force) ::unlink(path.c_str());
  // O_EXCL makes the existence check and the creation a single step, and refuses a symbolic link
  // at that path instead of following it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) throw UserError(path + " already exists. Choose another file or add --force to replace it.");
    throw UserError("Couldn’t write " + path + " (" + std::strerror(errno) + ").");
  }
  size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the data. If it takes 4096 of 10000 bytes, the next round starts
    // at offset 4096 with 5904 left. An interrupted call is repeated without moving on.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close and unlink can overwrite errno before the message is built.
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw UserError("Couldn’t write " + path + " (" + std::strerror(error) + ").");
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only on close, so success is not announced before this
  // check.
  if (::close(fd) != 0) throw UserError("Couldn’t write " + path + " (" + std::strerror(errno) + ").");
}

// Needs an unlocked session, since the vaults, policies and rights come from the client. All three
// checks run before an item is collected or a file is touched.
void runExport(ClientSession& session, const ExportArgs& args) {
  auto& c = session.client();
  const auto vault = c.vaults().find(args.vault);
  if (vault == c.vaults().end()) throw UserError("Vault not found");
  if (!client::policyFlag(c.me(), "allowExport")) throw UserError("Your administrator has turned off exports.");
  if (!c.can(args.vault, "export"))
    throw UserError("You don’t have export permission in “" + vault->second.name + "”.");

  // Archived items go out too; deleted ones do not. Oldest first, like the vault's list.
  std::vector<const client::ItemEntry*> entries;
  // Only pointers into the client's items are collected, so nothing that changes those items may
  // run before exportCsv has built the text.
  for (const auto* e : c.allItems())
    if (e->vaultId == args.vault && !e->trashed) entries.push_back(e);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
    // An item without a creation time counts as 0 and comes first; equal times fall back to the
    // id, which keeps the order the same between runs. Items (5, "b"), (5, "a") and one with no
    // time come out as the last, then "a", then "b".
    const auto ca = a->item.value("created", int64_t{0}), cb = b->item.value("created", int64_t{0});
    return ca != cb ? ca < cb : a->item.value("id", std::string()) < b->item.value("id", std::string());
  });
  std::vector<const Json*> items;
  for (const auto* e : entries) items.push_back(&e->item);
  const std::string text = items::exportCsv(items);

  const std::string count = std::to_string(items.size()) + (items.size() == 1 ? " item" : " items");
  // The count goes to stderr here, so that stdout carries nothing but the CSV.
  if (args.output == "-") {
    std::cout << text << std::flush;
    std::cerr << "Exported " << count << ".\n";
    return;
  }
  const std::string path = args.output.empty() ? items::exportFileName(&vault->second.name) : args.output;
  writePrivateFile(path, text, args.force);
  std::cerr << "Exported " << count << " to " << path
            << ". It isn’t encrypted: anyone who gets it can read every password in it. Delete it when you’re done.\n";
}

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  auto args = std::make_shared<ExportArgs>();
  auto* cmd = app.add_subcommand("export", "Export a vault as a plain (unencrypted) CSV file");
  cmd->add_option("--vault", args->vault, "Vault id")->required();
  cmd->add_option("-o,--output", args->output,
                  "File to write (default: “{vault name} export.csv” here; - for standard output)");
  cmd->add_flag("--force", args->force, "Replace the file if it exists");
  cmd->add_option("--email", args->email, "Which remembered account (default: the most recent)");
  addPasswordStdinFlag(cmd, args->passwordStdin);
  cmd->callback([args, &global] {
    ClientSession session(global);
    SecretInput input(args->passwordStdin);
    session.unlock(input, args->email);
    runExport(session, *args);
  });
});

}  // namespace
}  // namespace zqr::cli
