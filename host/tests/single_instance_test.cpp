/*
 * Checks against real temporary folders that the first claim on a folder becomes primary, that a
 * later one becomes secondary and can signal it, and that a folder writable by others gives a
 * failed claim.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/single_instance.hpp"
#include "temp_dir.hpp"

using namespace zqr::host;

TEST(SingleInstance, ASecondClaimActivatesTheFirst) {
  TempDir tmp;
  auto dir = tmp.path() / "instance";
  auto first = SingleInstance::claim(dir);
  ASSERT_EQ(first->role(), SingleInstance::Role::Primary) << first->error();
  auto second = SingleInstance::claim(dir);
  ASSERT_EQ(second->role(), SingleInstance::Role::Secondary);
  EXPECT_TRUE(second->activatePrimary());
  EXPECT_TRUE(first->acceptActivation());
  // Once the first has gone, the next launch becomes the primary (a stale socket is replaced).
  second.reset();
  first.reset();
  auto third = SingleInstance::claim(dir);
  EXPECT_EQ(third->role(), SingleInstance::Role::Primary) << third->error();
}

TEST(SingleInstance, RefusesAFolderOthersCanWriteTo) {
  TempDir tmp;
  auto dir = tmp.path() / "shared";
  // mkdir's mode is reduced by the process umask, so the chmod below is what really opens the
  // folder.
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  ::chmod(dir.c_str(), 0777);
  auto claim = SingleInstance::claim(dir);
  EXPECT_EQ(claim->role(), SingleInstance::Role::Failed);
}
