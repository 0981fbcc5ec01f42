// Encrypted attachments: upload (base64 text), download (raw bytes), delete, move.
#include "clock.hpp"
#include "crypto/ids.hpp"
#include "http/errors.hpp"
#include "routes/common.hpp"
#include "routes/routes.hpp"
#include "services.hpp"
#include "store/activity.hpp"
#include "store/items.hpp"
#include "store/permissions.hpp"
#include "store/vaults.hpp"
#include "support/encoding.hpp"

namespace zqr::server::routes {

using namespace http;

namespace {

// The encrypted form of the largest attachment the app accepts (10 MiB of plaintext):
// a 24-byte header and 17 bytes per started 64 KiB chunk.
constexpr std::size_t kMaxPlainFile = 10 * 1024 * 1024;
constexpr std::size_t kMaxEncryptedFile = kMaxPlainFile + 24 + 17 * (kMaxPlainFile / 65536);
// An item's attachments, the most one move takes.
constexpr std::size_t kMaxFilesPerMove = 100;
// Its base64 text, plus room for a line break.
constexpr std::size_t kMaxUploadBody = (kMaxEncryptedFile + 2) / 3 * 4 + 2;

struct FileRow {
  std::string id;
  std::string vaultId;
  std::string itemId;
  files::StoredObject object; // where its bytes are
};

std::optional<FileRow> loadFile(db::Connection &db, const std::string &fileId) {
  auto st = db.query(std::string("SELECT id, vault_id, item_id, ") + files::kStoredObjectColumns +
                         " FROM files WHERE id = ?1",
                     fileId);
  if (!st.step()) return std::nullopt;
  return FileRow{st.text(0), st.text(1), st.text(2), files::storedObjectAt(st, 3)};
}

[[noreturn]] void fileNotFound() { notFound("This file doesn’t exist or you can’t open it."); }

// The file and the caller's view of its vault; a file in a vault the caller cannot
// open reads exactly like a missing one.
std::pair<FileRow, store::VaultView> requireFile(db::Connection &db, const std::string &accountId,
                                                 const std::string &fileId) {
  auto file = loadFile(db, fileId);
  if (!file) fileNotFound();
  auto vault = store::findVault(db, accountId, file->vaultId);
  if (!vault || !store::allows(vault->perms, store::kView)) fileNotFound();
  return {std::move(*file), std::move(*vault)};
}

// Refuses an upload that would take the account's attachments past its quota; a file
// uploaded again counts once, with its new size.
void requireRoomFor(Context &ctx, db::Connection &db, const std::string &fileId, std::size_t size) {
  auto st = db.query("SELECT COALESCE(SUM(size), 0) FROM files WHERE created_by = ?1 AND id <> ?2",
                     ctx.principal().accountId, fileId);
  st.step();
  if (st.int64(0) + static_cast<std::int64_t>(size) > ctx.services().config.storageQuotaBytes)
    throw HttpError(413, "storage_full",
                    "Your storage for attachments is full. Delete some attachments and try again.");
}

// Adding or removing an attachment is part of creating or editing its item.
void requireWriteAccess(const store::VaultView &vault) {
  if (!store::allows(vault.perms, store::kCreate) && !store::allows(vault.perms, store::kEdit))
    forbidden("You don’t have permission to change attachments in this vault.");
}

void upload(Context &ctx) {
  const auto &p = ctx.principal();
  const std::string &itemId = ctx.param("itemId");
  auto vaultId = ctx.query("vault");
  if (!vaultId || vaultId->empty()) badRequest("missing_field", "The upload is missing its vault.");
  std::string fileId = ctx.request().get_header_value("X-File-Id");
  if (!isUuid(itemId)) badRequest("bad_field", "The item id isn’t valid.");
  if (!isUuid(fileId)) badRequest("bad_field", "The upload is missing a valid X-File-Id header.");
  auto bytes = support::decodeBase64(ctx.rawBody());
  if (!bytes) badRequest("bad_base64", "The file must be sent as base64 text.");
  if (bytes->size() > kMaxEncryptedFile) throw HttpError(413, "too_large", "This file is larger than 10 MB.");

  auto &db = ctx.db();
  // Every check runs in the transaction that stores the row, so parallel uploads cannot
  // all pass the quota or the id checks before any is stored. The bytes wait under an id
  // of their own until then: a refused replacement leaves the stored file as it was.
  auto checks = [&] {
    auto vault = store::requireVault(db, p.accountId, *vaultId, 0);
    requireWriteAccess(vault);
    // The item may not exist yet (the upload comes before the item's first save); when
    // it does, it must live in this vault.
    if (auto item = store::loadItem(db, itemId); item && item->vaultId != vault.id)
      badRequest("bad_field", "This item isn’t in that vault.");
    if (auto existing = loadFile(db, fileId)) {
      if (existing->vaultId != vault.id || existing->itemId != itemId)
        throw HttpError(409, "id_taken", "This file id is already in use.");
      // Replacing what is there changes an existing item: an edit, which `create` alone is not.
      if (!store::allows(vault.perms, store::kEdit))
        forbidden("You don’t have permission to change attachments in this vault.");
    }
    requireRoomFor(ctx, db, fileId, bytes->size());
  };
  {
    db::Transaction tx(db);
    checks(); // refused before the bytes are written at all
  }
  // The bytes go to a new object that only this upload knows; the row is switched to it
  // in the transaction, and the object it named before is removed only once that
  // committed. Whatever fails on the way, the acknowledged bytes stay where the row says.
  auto &store = ctx.services().files;
  const auto object =
      store.put(std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()));
  std::optional<files::StoredObject> replaced;
  bool committing = false;
  try {
    db::Transaction tx(db);
    checks();
    if (auto existing = loadFile(db, fileId)) replaced = existing->object;
    db.execute("INSERT INTO files (id, vault_id, item_id, size, created_by, created_at, blob, storage) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
               "ON CONFLICT (id) DO UPDATE SET size = excluded.size, blob = excluded.blob, storage = excluded.storage",
               fileId, *vaultId, itemId, static_cast<std::int64_t>(bytes->size()), p.accountId, nowMs(), object.name,
               files::storageName(object.storage));
    store::recordActivity(db, {p.accountId, p.teamId, "file.uploaded", ctx.ip(), "file", fileId});
    committing = true;
    tx.commit();
  } catch (...) {
    // A commit that failed may still have landed (a connection lost on the way): the row
    // says. When even that cannot be read, the janitor removes the object later if no
    // row names it.
    try {
      auto row = committing ? loadFile(db, fileId) : std::nullopt;
      if (!row || row->object.name != object.name) store.remove(object.name);
    } catch (const std::exception &) {
      // Left to the janitor.
    }
    throw;
  }
  if (replaced) store.remove(replaced->name);
  ctx.noContent();
}

void download(Context &ctx) {
  // A replacement committed between reading the row and opening its object removes that
  // object: the row, read again, names the new one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto [file, vault] = requireFile(ctx.db(), ctx.principal().accountId, ctx.param("fileId"));
    // Sent piece by piece as it is read, never whole in memory.
    if (auto reader = ctx.services().files.open(file.object)) {
      ctx.streamBytes(std::move(reader->next), static_cast<std::size_t>(reader->size), "application/octet-stream");
      return;
    }
  }
  fileNotFound();
}

void removeFile(Context &ctx) {
  const auto &p = ctx.principal();
  auto &db = ctx.db();
  std::string object;
  {
    db::Transaction tx(db);
    auto [file, vault] = requireFile(db, p.accountId, ctx.param("fileId"));
    requireWriteAccess(vault);
    db.execute("DELETE FROM files WHERE id = ?1", file.id);
    store::recordActivity(db, {p.accountId, p.teamId, "file.deleted", ctx.ip(), "file", file.id});
    tx.commit();
    object = file.object.name;
  }
  // The bytes go once the row's removal is committed (with the request's stored answer,
  // when it has a key): a rollback must find them still there.
  db.afterCommit([&files = ctx.services().files, object] { files.remove(object); });
  ctx.noContent();
}

void moveFiles(Context &ctx) {
  const Json &body = ctx.body();
  const auto &p = ctx.principal();
  auto it = body.find("fileIds");
  if (it == body.end() || it->is_null()) missingField("fileIds");
  if (!it->is_array()) badField("fileIds");
  if (it->size() > kMaxFilesPerMove) badRequest("too_many_files", "Move at most 100 attachments at a time.");
  std::string vaultId = requireString(body, "vaultId");
  std::string itemId = requireId(body, "itemId");
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto target = store::requireVault(db, p.accountId, vaultId, store::kCreate);
  if (auto item = store::loadItem(db, itemId); item && item->vaultId != target.id)
    badRequest("bad_field", "This item isn’t in that vault.");
  for (const auto &idValue : *it) {
    if (!idValue.is_string()) badField("fileIds");
    auto [file, source] = requireFile(db, p.accountId, idValue.get<std::string>());
    // A move creates the item in the target and deletes it from the source; taking an
    // attachment out of a vault is also moving its content elsewhere.
    if (!store::allows(source.perms, store::kDelete) ||
        (source.id != target.id && !store::allows(source.perms, store::kShare)))
      forbidden("You don’t have permission to move items out of this vault.");
    db.execute("UPDATE files SET vault_id = ?2, item_id = ?3 WHERE id = ?1", file.id, target.id, itemId);
  }
  tx.commit();
  ctx.noContent();
}

} // namespace

void addFileRoutes(Router &router) {
  router.add("POST", "/v1/items/{itemId}/files", upload, {.maxBody = kMaxUploadBody});
  router.add("GET", "/v1/files/{fileId}", download);
  router.add("DELETE", "/v1/files/{fileId}", removeFile, {.guard = [](Context &ctx) {
               requireWriteAccess(requireFile(ctx.db(), ctx.principal().accountId, ctx.param("fileId")).second);
             }});
  router.add("POST", "/v1/files/move", moveFiles);
}

} // namespace zqr::server::routes
