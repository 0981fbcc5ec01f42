#pragma once
// How save_download names a file: the page's percent-encoded name made safe for any file system
// (clean_download_name), then made unique in the folder (unique_download_path).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zqr::host {

inline constexpr std::size_t kMaxDownloadNameChars = 200;

// `header` is the raw "x-file-name" value, or nullopt when the page sent none.
std::string clean_download_name(const std::optional<std::string>& header);

// The first free "stem n.ext" (n = 2…9999) when folder/name exists; folder/name itself when it
// does not, or when every candidate exists (that file is then replaced).
std::filesystem::path unique_download_path(const std::filesystem::path& folder, const std::string& name,
                                           const std::function<bool(const std::filesystem::path&)>& exists);

// Steps used by clean_download_name, exposed for tests.
std::string percentDecode(const std::string& text);
std::u32string decodeUtf8Lossy(const std::string& bytes);
std::string encodeUtf8(const std::u32string& text);

}  // namespace zqr::host
