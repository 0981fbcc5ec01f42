/*
 * Gives each recorded change the next version number and answers a reader by walking the versions
 * above the one it last saw. live_ holds the values by id, and byVersion_ holds one row per live_
 * entry at its latest version, so an id changed five times is reported once. Removed entries stay
 * as tombstones until they exceed the limit; then the oldest are dropped and floor_ rises.
 */
#include "bridge/change_tracker.hpp"

#include <vector>

#include "client/types.hpp"

namespace zqr::bridge {

// Values are decrypted item entries (passwords, file keys): wiped before their memory is freed.
ChangeTracker::~ChangeTracker() {
  for (auto& [id, e] : live_) client::wipeJson(e.value);
}

void ChangeTracker::touch(const std::string& id, Entry& entry) {
  if (entry.version) byVersion_.erase(entry.version);
  entry.version = ++version_;
  byVersion_.emplace(entry.version, id);
}

bool ChangeTracker::upsert(const std::string& id, nlohmann::json value) {
  auto [it, inserted] = live_.try_emplace(id);
  Entry& e = it->second;
  // An equal value takes no new version, so readers are told nothing; the unused copy is still
  // wiped.
  if (!inserted && !e.removed && e.value == value) {
    client::wipeJson(value);
    return false;
  }
  if (e.removed) --tombstones_;
  e.removed = false;
  client::wipeJson(e.value);
  e.value = std::move(value);
  touch(id, e);
  return true;
}

bool ChangeTracker::remove(const std::string& id) {
  auto it = live_.find(id);
  if (it == live_.end() || it->second.removed) return false;
  it->second.removed = true;
  client::wipeJson(it->second.value);
  it->second.value = nullptr;
  ++tombstones_;
  touch(id, it->second);
  forgetOldTombstones();
  return true;
}

void ChangeTracker::replaceAll(const std::map<std::string, nlohmann::json>& entries) {
  // The ids are collected before any removal because remove() can erase old tombstones from live_,
  // which could invalidate the iterator of the loop above it.
  std::vector<std::string> gone;
  for (auto& [id, e] : live_) {
    if (!e.removed && !entries.count(id)) gone.push_back(id);
  }
  for (auto& id : gone) remove(id);
  for (auto& [id, value] : entries) upsert(id, value);
}

void ChangeTracker::reset() {
  for (auto& [id, e] : live_) client::wipeJson(e.value);
  live_.clear();
  byVersion_.clear();
  tombstones_ = 0;
  // Versions keep growing so that no reader can mistake the new contents for the old.
  floor_ = ++version_;
}

// Drops the oldest tombstones first, following byVersion_ upwards. With a limit of 2 and removals
// at versions 5, 8 and 9, the third one drops version 5 and sets floor_ to 5: delta(4) is now a
// full answer, while delta(5) is still exact.
void ChangeTracker::forgetOldTombstones() {
  if (tombstones_ <= tombstoneLimit_) return;
  for (auto it = byVersion_.begin(); it != byVersion_.end() && tombstones_ > tombstoneLimit_;) {
    auto entry = live_.find(it->second);
    if (entry != live_.end() && entry->second.removed) {
      floor_ = it->first;  // a reader older than this may have missed this removal
      live_.erase(entry);
      it = byVersion_.erase(it);
      --tombstones_;
    } else {
      ++it;
    }
  }
}

nlohmann::json ChangeTracker::delta(std::uint64_t since) const {
  nlohmann::json upserts = nlohmann::json::array();
  nlohmann::json removed = nlohmann::json::array();
  bool full = since == 0 || since < floor_ || since > version_;
  if (full) {
    for (auto& [version, id] : byVersion_) {
      const Entry& e = live_.at(id);
      if (!e.removed) upserts.push_back({{"id", id}, {"value", e.value}});
    }
  } else {
    for (auto it = byVersion_.upper_bound(since); it != byVersion_.end(); ++it) {
      const Entry& e = live_.at(it->second);
      if (e.removed) {
        removed.push_back(it->second);
      } else {
        upserts.push_back({{"id", it->second}, {"value", e.value}});
      }
    }
  }
  return {{"version", version_}, {"full", full}, {"upserts", std::move(upserts)}, {"removed", std::move(removed)}};
}

}  // namespace zqr::bridge
