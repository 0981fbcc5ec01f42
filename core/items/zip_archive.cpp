/*
 * Reads and writes ZIP archives in memory through libzip. For reading, openArchive wraps the
 * caller's bytes without copying them, and readZip walks the entries, copies out the wanted ones
 * and counts their bytes against one shared limit; failures become ImportError. writeZip goes the
 * other way, letting libzip write into a growing buffer that is read back after closing. Much of
 * the care goes into ownership: a source belongs to the caller until libzip accepts it.
 */
#include "items/zip_archive.hpp"

#include <zip.h>

#include <memory>
#include <stdexcept>

#include "items/import_error.hpp"

namespace zqr::items {
namespace {

struct ArchiveCloser {
  // zip_discard closes the archive without writing anything back.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// The reason may point into an archive that unwinding will close, so it is copied into the message
// before the throw.
[[noreturn]] void unreadable(std::string_view reason) {
  throw ImportError("That ZIP file can’t be read (" + std::string(reason) + ").");
}

[[noreturn]] void tooLarge() { throw ImportError("That ZIP file holds too much data to read on this device."); }

Archive openArchive(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the bytes. They are not copied either, so they must outlive the
  // archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    // Copied before zip_error_fini, which may free the text.
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    unreadable(reason);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    // Only a successful open takes over the source; after a failure it is still ours to free.
    zip_source_free(source);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    unreadable(reason);
  }
  zip_error_fini(&error);
  return Archive(archive);
}

}  // namespace

bool looksLikeZip(std::string_view bytes) { return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K'; }

std::vector<ArchiveFile> readZip(std::string_view bytes, const std::function<bool(std::string_view)>& wanted) {
  Archive archive = openArchive(bytes);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<ArchiveFile> out;
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* rawName = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!rawName) unreadable(zip_strerror(archive.get()));
    const std::string_view name = rawName;
    // ZIP marks a directory by a trailing slash in its name.
    if (name.empty() || name.back() == '/') continue;
    if (wanted && !wanted(name)) continue;

    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!file) unreadable(zip_strerror(archive.get()));
    std::string content;
    zip_stat_t st;
    // The subtraction cannot wrap, because total never exceeds the limit at this point. With 1.5
    // GiB already read, an entry declaring 0.6 GiB is refused before any memory is reserved.
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
      // The declared size only sizes the buffer; the read below enforces the limit.
      if (st.size > kMaxZipContentBytes - total) tooLarge();
      content.reserve(static_cast<size_t>(st.size));
    }
    char buffer[65536];
    for (;;) {
      // Reading on until 0 matters: libzip compares the checksum at the end of the data and
      // reports a mismatch as a negative result.
      const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
      if (n < 0) unreadable(zip_file_strerror(file.get()));
      if (n == 0) break;
      total += static_cast<uint64_t>(n);
      // The limit covers all wanted entries together; skipped ones do not count.
      if (total > kMaxZipContentBytes) tooLarge();
      content.append(buffer, static_cast<size_t>(n));
    }
    out.push_back({std::string(name), std::make_shared<const std::string>(std::move(content))});
  }
  return out;
}

std::string writeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!target) throw std::runtime_error("zip buffer");
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(target);
    throw std::runtime_error("zip open");
  }
  // zip_close drops the archive's own reference to the source, so without this extra one the
  // buffer would be gone. From here on each exit must free target.
  zip_source_keep(target);  // read back after zip_close
  for (const auto& [name, data] : entries) {
    // The data is not copied and is compressed only in zip_close, so entries must stay unchanged
    // until then.
    zip_source_t* src = zip_source_buffer(archive, data.data(), data.size(), 0);
    // The archive owns src once this succeeds. No overwrite flag is passed, so a duplicate name
    // fails here.
    if (!src || zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      if (src) zip_source_free(src);
      zip_discard(archive);
      zip_source_free(target);
      throw std::runtime_error("zip add");
    }
  }
  if (zip_close(archive) < 0) {
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    zip_discard(archive);
    zip_source_free(target);
    throw std::runtime_error("zip close");
  }
  std::string out;
  zip_stat_t st;
  if (zip_source_open(target) == 0) {
    if (zip_source_stat(target, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
      out.resize(static_cast<size_t>(st.size));
      const zip_int64_t n = zip_source_read(target, out.data(), st.size);
      out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    }
    zip_source_close(target);
  }
  zip_source_free(target);
  return out;
}

}  // namespace zqr::items
