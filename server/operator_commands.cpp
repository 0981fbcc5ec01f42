/*
 * Runs the operator's chosen task against the data the config names, prints a result line and
 * turns the outcome into an exit code. Backup, restore and verify share one path: the work returns
 * a summary, which is printed, and an exception becomes a line on stderr and code 1. The file
 * migration handles its own errors because it also has codes for a bad target and for missing
 * files.
 */
#include "operator_commands.hpp"

#include "backup.hpp"
#include "db/database.hpp"
#include "files/migrate.hpp"

#include <cstdio>

namespace zqr::server {

namespace {
db::Location locationOf(const Config &config) { return {config.dataDir / "zentrovale.db", config.databaseUrl}; }
} // namespace

int runFilesMigrate(const Config &config, const std::string &target) {
  // A target that cannot be parsed ends with 2 before the database is opened.
  auto to = files::parseStorage(target);
  if (!to) {
    std::fprintf(stderr, "files migrate: --to is folder or database\n");
    return 2;
  }
  try {
    db::Database db(locationOf(config), 2);
    files::Attachments attachments(config.dataDir / "files", db, *to);
    auto report = files::migrateFiles(db, attachments, *to, [](const std::string &line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    });
    std::printf("moved %zu files (%lld bytes) to the %s; %zu changed while being copied, %zu missing\n", report.moved,
                static_cast<long long>(report.bytes), target.c_str(), report.changedMeanwhile, report.missing);
    if (report.changedMeanwhile > 0) std::printf("run the command again to move the ones that changed\n");
    // Files that changed during the copy still give 0, since another run can move them; a missing
    // file gives 1 although the rest were moved.
    return report.missing > 0 ? 1 : 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "files migrate: %s\n", e.what());
    return 1;
  }
}

namespace {
void printSummary(const char *what, const backup::Summary &summary) {
  std::int64_t rows = 0;
  // Adds up the per-table counts, so tables with 3 and 4 rows print as 2 tables, 7 rows.
  for (const auto &[table, n] : summary.rows) rows += n;
  std::printf("%s: schema %d, %zu tables, %lld rows, %lld attachment files (%lld bytes)\n", what, summary.schema,
              summary.rows.size(), static_cast<long long>(rows), static_cast<long long>(summary.objects),
              static_cast<long long>(summary.objectBytes));
}

template <typename F> int reportFailure(const char *command, F run) {
  try {
    return run();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", command, e.what());
    return 1;
  }
}
} // namespace

int runBackup(const Config &config, const std::string &file) {
  return reportFailure("backup", [&] {
    // The summary is an argument, so make has returned before the success line is printed; if it
    // throws, only the failure line appears.
    printSummary(("backed up to " + file).c_str(), backup::make(config, file));
    return 0;
  });
}

int runRestore(const Config &config, const std::string &file) {
  return reportFailure("restore", [&] {
    printSummary("restored", backup::restore(file, config));
    return 0;
  });
}

int runVerify(const std::string &file) {
  return reportFailure("verify", [&] {
    printSummary("the backup is whole", backup::verify(file));
    return 0;
  });
}

} // namespace zqr::server
