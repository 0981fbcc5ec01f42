/*
 * Saves the edited item against the revision it started from and falls back to a three-way merge
 * when that save conflicts. The merge happens after the catch block, because co_await cannot be
 * used inside one. Removed attachments are deleted only after a save has succeeded, so a result
 * with conflicts leaves them in place.
 */
#include "client/edited_save.hpp"

#include "items/merge.hpp"

namespace zqr::client {

namespace {

Task<void> dropRemoved(std::shared_ptr<VaultClient> c, std::vector<std::string> ids) {
  for (auto& id : ids) {
    try {
      co_await c->deleteAttachment(std::move(id));
    } catch (const std::exception&) {
      // The item no longer lists it; the service keeps an unreferenced file, nothing the user sees.
    }
  }
}

}  // namespace

Task<EditedSave> saveEditedItem(std::shared_ptr<VaultClient> c, EditedItem edit) {
  Json next = c->withPasswordHistory(edit.base ? &edit.base->item : nullptr, std::move(edit.item));
  std::optional<ItemEntry> current;
  try {
    std::optional<std::int64_t> baseRevision;
    if (edit.base) baseRevision = edit.base->revision;
    EditedSave out;
    out.entry = co_await c->saveItem(edit.vaultId, next, baseRevision);
    co_await dropRemoved(c, edit.removedFiles);
    co_return out;
  } catch (const ConflictError& e) {
    if (!edit.base) throw;
    current = e.current;
  }
  auto merge = items::mergeItemVersions(edit.base->item, next, current->item);
  merge.merged["files"] = items::filesAfterMerge(merge.merged.value("files", Json::array()),
                                                 next.value("files", Json::array()), edit.addedFiles,
                                                 edit.removedFiles);
  EditedSave out;
  if (!merge.conflicts.empty()) {
    out.outcome = EditedSave::Outcome::Conflicts;
    out.merged = std::move(merge.merged);
    out.current = std::move(current);
    out.conflicts = std::move(merge.conflicts);
    co_return out;
  }
  out.outcome = EditedSave::Outcome::Merged;
  // Based on the newer revision, the one just merged. This call is outside the try, so a further
  // conflict reaches the caller instead of starting a second merge.
  out.entry = co_await c->saveItem(edit.vaultId, std::move(merge.merged), current->revision);
  co_await dropRemoved(c, edit.removedFiles);
  co_return out;
}

}  // namespace zqr::client
