// The fresh temporary folder that a test run writes into.
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(TemporaryFolder, EachIsFreshPrivateAndGoesWithWhatItHolds) {
  fs::path first_path;
  {
    const temporary_folder first("kp-support");
    const temporary_folder second("kp-support");
    first_path = first.path();
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(first.path().parent_path(), fs::temp_directory_path());
    EXPECT_EQ(first.path().filename().string().rfind("kp-support-", 0), 0u) << first.path();
    ASSERT_TRUE(fs::is_directory(first.path()));
    EXPECT_EQ(fs::status(first.path()).permissions(), fs::perms::owner_all);
    fs::create_directories(first.file("inner/deeper"));
    std::ofstream(first.file("inner/file.txt")) << "bytes";
    EXPECT_EQ(first.file("inner/file.txt"), (first.path() / "inner/file.txt").string());
  }
  EXPECT_FALSE(fs::exists(first_path));
}

TEST(TemporaryFolder, FollowsTmpdirAndThrowsWhenItCannotBeMade) {
  const temporary_folder root("kp-support");
  const char* set = std::getenv("TMPDIR");
  const std::optional<std::string> before = set != nullptr ? std::optional<std::string>(set) : std::nullopt;
  setenv("TMPDIR", root.path().c_str(), 1);
  {
    const temporary_folder inner("inner");
    EXPECT_EQ(inner.path().parent_path(), root.path());
  }
  setenv("TMPDIR", root.file("missing").c_str(), 1);
  EXPECT_THROW(temporary_folder("inner"), fs::filesystem_error);
  if (before) {
    setenv("TMPDIR", before->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
