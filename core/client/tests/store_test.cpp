#include "client/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace zqr::client {
namespace {

std::filesystem::path freshFolder() {
  auto base = std::filesystem::temp_directory_path() / ("zqr-store-" + std::to_string(::getpid()) + "-" +
                                                        std::to_string(std::rand()));
  std::filesystem::remove_all(base);
  return base / "nested";
}

TEST(FileStore, KeepsValuesAcrossInstancesOwnerOnly) {
  auto folder = freshFolder();
  {
    FileStore store(folder);
    EXPECT_EQ(store.get("zqr.device"), std::nullopt);
    store.set("zqr.device", R"({"id":"x"})");
    store.set("zqr.accounts", "[]");
    store.remove("zqr.accounts");
  }
  FileStore again(folder);
  EXPECT_EQ(again.get("zqr.device"), R"({"id":"x"})");
  EXPECT_EQ(again.get("zqr.accounts"), std::nullopt);

  struct stat st {};
  ASSERT_EQ(::stat(again.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing but the store itself is left behind (no temporary files).
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1);
  std::filesystem::remove_all(folder.parent_path());
}

// The temporary file is made fresh (O_EXCL) and never through a link: something already at its
// name, a link planted to catch the account keys or a readable leftover, stops the save loudly
// and receives nothing.
TEST(FileStore, SomethingAtTheTemporaryNameStopsTheSaveLoudly) {
  auto folder = freshFolder();
  std::filesystem::create_directories(folder);
  FileStore store(folder);
  auto temp = store.file();
  temp += ".tmp-" + std::to_string(::getpid());
  auto target = folder.parent_path() / "caught";
  { std::ofstream(target) << "before"; }

  std::filesystem::create_symlink(target, temp);
  EXPECT_THROW(store.set("zqr.accounts", R"([{"accountKey":"ZQ1-SECRET"}])"), StoreError);
  std::ifstream caught(target);
  std::string content((std::istreambuf_iterator<char>(caught)), {});
  EXPECT_EQ(content, "before");
  EXPECT_FALSE(std::filesystem::exists(store.file()));
  std::filesystem::remove(temp);

  { std::ofstream(temp) << "{}"; }
  ::chmod(temp.c_str(), 0644);
  EXPECT_THROW(store.set("zqr.accounts", "[]"), StoreError);
  EXPECT_FALSE(std::filesystem::exists(store.file()));
  std::filesystem::remove(temp);

  // With the name free again the store works and stays owner-only.
  mode_t old = ::umask(0);
  store.set("zqr.accounts", "[]");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(store.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::remove_all(folder.parent_path());
}

TEST(FileStore, DamagedOrUnwritableStorageIsSwallowed) {
  auto folder = freshFolder();
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "store.json") << "{not json"; }
  FileStore store(folder);
  EXPECT_EQ(store.get("zqr.device"), std::nullopt);
  store.set("k", "v");  // replaces the damaged file
  EXPECT_EQ(store.get("k"), "v");

  FileStore nowhere("/proc/zqr-cannot-exist");
  EXPECT_NO_THROW(nowhere.set("k", "v"));
  EXPECT_EQ(nowhere.get("k"), std::nullopt);
  EXPECT_NO_THROW(nowhere.remove("k"));
  std::filesystem::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace zqr::client
