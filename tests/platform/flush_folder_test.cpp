// Flushing a folder's entries to the device after a rename in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace {

TEST(PlatformFlushFolder, AnExistingFolderOnlyFlushes) {
  char pattern[] = "/tmp/kprt-flush-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  EXPECT_EQ(platform_FlushFolder(folder.c_str()), 1);
  EXPECT_EQ(platform_FlushFolder((folder + "/missing").c_str()), 0);
  EXPECT_EQ(platform_FlushFolder(""), 0);
  EXPECT_EQ(platform_FlushFolder(nullptr), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
