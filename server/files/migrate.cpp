/*
 * Walks the rows not yet in the target in id order, a batch at a time, and takes each object
 * through a get, a put, a second get and a conditional UPDATE. The loop holds no connection of its
 * own during a copy, since both scopes that acquire one close before the next object is read or
 * written. A copy that reads back wrong ends the run, while missing or changed rows are only
 * counted.
 */
#include "files/migrate.hpp"

#include "crypto/bytes.hpp"
#include "crypto/hashes.hpp"

#include <stdexcept>
#include <vector>

namespace zqr::server::files {

namespace {
constexpr int kBatch = 100;

struct Row {
  std::string id;
  StoredObject object;
};

crypto::Bytes digestOf(const std::string &bytes) { return crypto::sha256(crypto::textBytes(bytes)); }
} // namespace

MigrationReport migrateFiles(db::Database &db, Attachments &files, Storage to,
                             const std::function<void(const std::string &line)> &progress) {
  MigrationReport report;
  const std::string target = storageName(to);
  std::string after; // ids in order, so files that stay behind are not asked for again
  for (;;) {
    std::vector<Row> batch;
    {
      auto conn = db.acquire();
      // A NULL storage counts as 'folder' here and in the UPDATE below, so both see a row the same
      // way.
      auto st = conn->query(std::string("SELECT id, ") + kStoredObjectColumns +
                                " FROM files WHERE COALESCE(storage, 'folder') <> ?1 AND id > ?2 ORDER BY id LIMIT " +
                                std::to_string(kBatch),
                            target, after);
      while (st.step()) batch.push_back({st.text(0), storedObjectAt(st, 1)});
    }
    if (batch.empty()) break;
    after = batch.back().id;
    for (const auto &row : batch) {
      auto bytes = files.get(row.object);
      if (!bytes) {
        ++report.missing;
        progress("missing: file " + row.id + " has no stored bytes");
        continue;
      }
      const auto expected = digestOf(*bytes);
      const auto copy = files.put(*bytes, to);
      auto readBack = files.get(copy);
      if (!readBack || digestOf(*readBack) != expected) {
        files.remove(copy.name);
        throw std::runtime_error("the copy of file " + row.id + " does not read back as it was written");
      }
      int switched = 0;
      {
        auto conn = db.acquire();
        db::Transaction tx(*conn);
        // The WHERE repeats the name and storage read with the batch: a row replaced or deleted
        // since then matches nothing, and the new copy is dropped instead of the source.
        switched = conn->execute("UPDATE files SET blob = ?1, storage = ?2 WHERE id = ?3 AND COALESCE(blob, id) = ?4 "
                                 "AND COALESCE(storage, 'folder') = ?5",
                                 copy.name, target, row.id, row.object.name, storageName(row.object.storage));
        tx.commit();
      }
      if (switched == 0) {
        files.remove(copy.name);
        ++report.changedMeanwhile;
        continue;
      }
      // Comes after the commit, so a stop in between leaves an unnamed object, not a row without
      // bytes.
      files.remove(row.object.name);
      ++report.moved;
      report.bytes += static_cast<std::int64_t>(bytes->size());
    }
    progress(std::to_string(report.moved) + " files moved to the " + target + " so far");
  }
  return report;
}

} // namespace zqr::server::files
