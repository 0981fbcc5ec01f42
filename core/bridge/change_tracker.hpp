#pragma once
// Keeps the last JSON sent to the UI for each entry of one collection (item entries, vaults...)
// and answers "what changed since version N" with only the changed and removed entries, so a
// poll that changes one item never re-sends the other thousands.
//
// The UI keeps its copy (web/src/core/deltaCache.ts) and asks with the version it last saw;
// a version the tracker can no longer answer for (0, the future, or older than its forgotten
// removals) gets the whole collection with `full: true`.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace zqr::bridge {

class ChangeTracker {
 public:
  explicit ChangeTracker(std::size_t tombstoneLimit = 10000) : tombstoneLimit_(tombstoneLimit) {}
  ~ChangeTracker();  // wipes the values

  std::uint64_t version() const { return version_; }
  std::size_t size() const { return live_.size(); }

  // Returns true when the entry is new or differs from what was recorded.
  bool upsert(const std::string& id, nlohmann::json value);
  bool remove(const std::string& id);
  // Makes the collection exactly `entries` (id → value), recording only real differences.
  void replaceAll(const std::map<std::string, nlohmann::json>& entries);
  // Forgets everything (e.g. on lock), wiping the values: every reader gets a full answer next time.
  void reset();

  // {version, full, upserts: [{id, value}], removed: [id]}
  nlohmann::json delta(std::uint64_t since) const;

 private:
  struct Entry {
    nlohmann::json value;
    std::uint64_t version = 0;
    bool removed = false;
  };
  void touch(const std::string& id, Entry& entry);
  void forgetOldTombstones();

  std::unordered_map<std::string, Entry> live_;  // includes tombstones (removed = true)
  std::map<std::uint64_t, std::string> byVersion_;
  std::uint64_t version_ = 0;
  std::uint64_t floor_ = 0;  // deltas are exact only for since >= floor_
  std::size_t tombstones_ = 0;
  std::size_t tombstoneLimit_;
};

}  // namespace zqr::bridge
