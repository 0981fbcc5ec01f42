// zqr import FILE --vault ID: CSV, Bitwarden JSON, 1PUX or a ZIP of CSV files, read on
// this device; each item is encrypted and saved one after another.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "client_session.hpp"
#include "items/import_error.hpp"
#include "items/import_file.hpp"
#include "items/import_plan.hpp"

namespace zqr::cli {
namespace {

using client::Json;

struct ImportArgs {
  std::string file;
  std::string vault;
  bool keepDuplicates = false;
  bool passwordStdin = false;
  std::string email;
};

// The words are passed with their leading space: 1 with " item" and " items" gives "1 item", and 0
// gives "0 items".
std::string plural(size_t n, const char* one, const char* many) { return std::to_string(n) + (n == 1 ? one : many); }

std::string readWholeFile(const std::string& path) {
  // Binary mode, because the file may be a ZIP archive whose bytes must arrive unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UserError("Couldn’t read " + path + ".");
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// "Importing 3 of 10…" on a terminal only; scripts get the summary alone.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {}
  void show(size_t done) {
    // The carriage return moves back to the start of the line, so each call overwrites the last
    // one.
    if (shown_) std::cerr << "\rImporting " << done << " of " << total_ << "…" << std::flush;
  }
  void finish() {
    // Erases the progress line. Call it before printing anything else, or the text would run on
    // from the count.
    if (shown_) std::cerr << "\r\033[K" << std::flush;
  }

 private:
  size_t total_;
  bool shown_;
};

struct Tally {
  size_t saved = 0;
  size_t attachments = 0;
  size_t duplicates = 0;
  // Attachments that failed to upload; these are listed at the end and don't stop the import.
  std::vector<std::string> problems;
};

// Checks the vault and the right to add before it reads the file, then turns the file into a plan
// and works through it one item at a time. A failed attachment is noted and passed over, whereas a
// failed save stops the run, with earlier items left in place.
void runImport(ClientSession& session, const ImportArgs& args) {
  auto& c = session.client();
  const auto vault = c.vaults().find(args.vault);
  if (vault == c.vaults().end()) throw UserError("Vault not found");
  if (!c.can(args.vault, "create"))
    throw UserError("You don’t have permission to add items to “" + vault->second.name + "”.");

  const std::string fileName = std::filesystem::path(args.file).filename().string();
  items::ImportRead read;
  try {
    read = items::readImportFile(fileName, readWholeFile(args.file), c.accountId());
  } catch (const items::ImportError& e) {
    throw UserError(e.what());
  }
  // Printed before the plan is built, because read is moved into buildImportPlan and can't be used
  // afterwards.
  if (read.onePux) {
    for (const auto& warning : items::onePuxWarnings(*read.onePux)) std::cerr << warning << "\n";
  }
  // One vault on the command line: items of the other 1Password vaults carry their vault's name as a tag.
  const auto plan = items::buildImportPlan(std::move(read), {.selectedVault = args.vault,
                                                             .choice = items::OnePuxChoice::one});

  // Duplicates are looked for among what existed before this run.
  std::vector<const Json*> existing;
  // Items saved by the loop below are not added here, so two identical rows in the file are both
  // imported if the vault had neither. An item in the trash doesn't count as a duplicate.
  for (const auto* e : c.allItems())
    if (e->vaultId == args.vault && !e->trashed) existing.push_back(&e->item);

  Tally tally;
  Progress progress(plan.size());
  // Shows the line before the first item, whose uploads may take a while.
  progress.show(0);
  for (size_t i = 0; i < plan.size(); ++i) {
    // The plan is const, so a copy is made that can receive its attachments and then be moved into
    // saveItem.
    Json item = plan[i].item;
    // With --keep-duplicates the comparison is skipped altogether; otherwise each planned item is
    // compared with the existing ones until a match is found.
    const bool known = !args.keepDuplicates && std::any_of(existing.begin(), existing.end(), [&](const Json* have) {
      return items::isSameItem(*have, item);
    });
    if (known) {
      ++tally.duplicates;
      // Skipped items advance the count too, so that it still reaches the total.
      progress.show(i + 1);
      continue;
    }
    try {
      const std::string itemId = item.value("id", std::string());
      // Attachments go first because the item carries their records in "files" and must have them
      // when it is saved. The inner catch lets the item be saved even if one of its files could
      // not be uploaded.
      for (const auto& file : plan[i].files) {
        try {
          item["files"].push_back(session.run(c.uploadAttachment(plan[i].target, itemId, {file.name, "", *file.bytes})));
          ++tally.attachments;
        } catch (const std::exception& e) {
          tally.problems.push_back("“" + item.value("title", std::string()) + "”: " + file.name + " wasn’t attached (" +
                                   e.what() + ")");
        }
      }
      // Waits for this save before the next item starts, so tally.saved is exact when a failure is
      // reported.
      session.run(c.saveItem(plan[i].target, std::move(item)));
      ++tally.saved;
    } catch (const std::exception& e) {
      progress.finish();
      std::string reason = e.what();
      if (reason.ends_with('.')) reason.pop_back();  // the sentence goes on after it
      throw UserError("Stopped after " + plural(tally.saved, " item", " items") + ": " + reason +
                      ". Items already imported are kept; run it again with “Skip items I already have” on to "
                      "continue.");
    }
    progress.show(i + 1);
  }
  progress.finish();

  // Parts that are zero are left out. With 8 saved, 2 attachments and 1 duplicate it reads "Added
  // 8 items with 2 attachments; skipped 1 you already had."
  std::string summary = "Added " + plural(tally.saved, " item", " items");
  if (tally.attachments) summary += " with " + plural(tally.attachments, " attachment", " attachments");
  if (tally.duplicates) summary += "; skipped " + std::to_string(tally.duplicates) + " you already had";
  std::cout << summary << ".\n";
  for (const auto& p : tally.problems) std::cout << p << "\n";
  std::cerr << "Delete the export file now (" << fileName
            << "). It isn’t encrypted: anyone who gets it can read every password in it. Empty your trash or recycle "
               "bin too.\n";
}

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  auto args = std::make_shared<ImportArgs>();
  auto* cmd = app.add_subcommand("import", "Import a CSV, Bitwarden JSON, 1PUX or ZIP export into a vault");
  cmd->add_option("file", args->file, "The export file")->required();
  cmd->add_option("--vault", args->vault, "Vault id to import into")->required();
  cmd->add_flag("--keep-duplicates", args->keepDuplicates,
                "Also import items the vault already has (same title, username, website and password)");
  cmd->add_option("--email", args->email, "Which remembered account (default: the most recent)");
  addPasswordStdinFlag(cmd, args->passwordStdin);
  cmd->callback([args, &global] {
    ClientSession session(global);
    SecretInput input(args->passwordStdin);
    // Has to come first, as runImport looks up the vault, the rights and the existing items in the
    // unlocked client.
    session.unlock(input, args->email);
    runImport(session, *args);
  });
});

}  // namespace
}  // namespace zqr::cli
