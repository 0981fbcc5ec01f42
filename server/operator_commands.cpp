#include "operator_commands.hpp"

#include "db/database.hpp"
#include "files/migrate.hpp"

#include <cstdio>

namespace zqr::server {

namespace {
db::Location locationOf(const Config &config) { return {config.dataDir / "zentrovale.db", config.databaseUrl}; }
} // namespace

int runFilesMigrate(const Config &config, const std::string &target) {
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
    return report.missing > 0 ? 1 : 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "files migrate: %s\n", e.what());
    return 1;
  }
}

} // namespace zqr::server
