// The native device store: one owner-only file in the data folder (the web vault's is in
// core/wasm/seams).
#include "client/store.hpp"

namespace zqr::client {

std::shared_ptr<Store> openDeviceStore(const std::string& dataFolder) {
  return std::make_shared<FileStore>(dataFolder.empty() ? defaultDataFolder() : std::filesystem::path(dataFolder));
}

}  // namespace zqr::client
