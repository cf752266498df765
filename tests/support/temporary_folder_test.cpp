// The fresh temporary folder that a test run writes into.
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sets a variable, or unsets it for a null value, and puts back what it held when it goes.
class variable_setting {
 public:
  variable_setting(const char* name, const char* value) : name_(name) {
    if (const char* before = std::getenv(name); before != nullptr) before_ = before;
    set(value);
  }
  ~variable_setting() { set(before_ ? before_->c_str() : nullptr); }
  variable_setting(const variable_setting&) = delete;
  variable_setting& operator=(const variable_setting&) = delete;

 private:
  void set(const char* value) const {
    if (value != nullptr) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }

  const char* name_;
  std::optional<std::string> before_;
};

// The folder that the folders go into: $TMPDIR, else /tmp.
fs::path temporary_root() {
  const char* set = std::getenv("TMPDIR");
  return set != nullptr && set[0] != '\0' ? set : "/tmp";
}

TEST(TemporaryFolder, EachIsFreshPrivateAndGoesWithWhatItHolds) {
  fs::path first_path;
  {
    const temporary_folder first("kp-support");
    const temporary_folder second("kp-support");
    first_path = first.path();
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(fs::equivalent(first.path().parent_path(), temporary_root())) << first.path();
    EXPECT_EQ(first.path().filename().string().rfind("kp-support-", 0), 0u) << first.path();
    ASSERT_TRUE(fs::is_directory(first.path()));
    EXPECT_EQ(fs::status(first.path()).permissions(), fs::perms::owner_all);
    fs::create_directories(first.file("inner/deeper"));
    std::ofstream(first.file("inner/file.txt")) << "bytes";
    EXPECT_EQ(first.file("inner/file.txt"), (first.path() / "inner/file.txt").string());
  }
  EXPECT_FALSE(fs::exists(first_path));
}

// Only TMPDIR counts, and an empty one as unset; a TMPDIR where no folder can be made throws.
TEST(TemporaryFolder, FollowsTmpdirAndThrowsWhenItCannotBeMade) {
  const temporary_folder root("kp-support");
  fs::create_directory(root.file("with space"));
  const struct {
    const char* what;
    std::optional<std::string> tmpdir;  // none: unset
    std::string tmp;                    // TMP, TEMP and TEMPDIR; unset when empty
    std::optional<fs::path> parent;     // none: throws
  } rows[] = {
      {"a folder", root.path().string(), "", root.path()},
      {"a folder whose name has a space", root.file("with space"), "", root.file("with space")},
      {"empty", "", "", "/tmp"},
      {"unset", std::nullopt, "", "/tmp"},
      {"empty, TMP and the others set", "", root.path().string(), "/tmp"},
      {"unset, TMP and the others set", std::nullopt, root.path().string(), "/tmp"},
      {"a missing folder", root.file("missing"), "", std::nullopt},
  };
  for (const auto& row : rows) {
    const variable_setting tmpdir("TMPDIR", row.tmpdir ? row.tmpdir->c_str() : nullptr);
    const char* other = row.tmp.empty() ? nullptr : row.tmp.c_str();
    const variable_setting tmp("TMP", other), temp("TEMP", other), tempdir("TEMPDIR", other);
    if (!row.parent) {
      EXPECT_THROW(temporary_folder("inner"), fs::filesystem_error) << row.what;
      continue;
    }
    try {
      const temporary_folder inner("inner");
      EXPECT_EQ(inner.path().parent_path(), *row.parent) << row.what;
      EXPECT_TRUE(fs::is_directory(inner.path())) << row.what;
    } catch (const fs::filesystem_error& error) {
      ADD_FAILURE() << row.what << ": " << error.what();
    }
  }
}

// A relative TMPDIR counts from the working folder at the making; the path is absolute, so it still
// names the folder once the working folder has changed.
TEST(TemporaryFolder, ARelativeTmpdirGivesAnAbsolutePath) {
  const temporary_folder root("kp-support");
  fs::create_directory(root.file("relative"));
  const fs::path previous = fs::current_path();
  std::optional<temporary_folder> inner;
  {
    const variable_setting tmpdir("TMPDIR", "relative");
    fs::current_path(root.path());
    try {
      inner.emplace("inner");
    } catch (const fs::filesystem_error& error) {
      ADD_FAILURE() << error.what();
    }
    fs::current_path(previous);
  }
  ASSERT_TRUE(inner);
  EXPECT_TRUE(inner->path().is_absolute()) << inner->path();
  ASSERT_TRUE(fs::is_directory(inner->path())) << inner->path();
  EXPECT_TRUE(fs::equivalent(inner->path().parent_path(), root.file("relative"))) << inner->path();
  std::ofstream(inner->file("file.txt")) << "bytes";
  EXPECT_TRUE(fs::exists(root.file("relative") / fs::path(inner->path().filename()) / "file.txt"));
}

// The shell reads a word back as the text it was made of, spaces, apostrophes and all.
TEST(TemporaryFolder, ShellWordIsReadBackWhole) {
  for (const std::string text : {"/tmp/it's a folder", "", "a  b\t$HOME `x` \"q\" ''"}) {
    FILE* pipe = popen(("printf '%s' " + shell_word(text)).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string read;
    for (int c = fgetc(pipe); c != EOF; c = fgetc(pipe)) read += static_cast<char>(c);
    EXPECT_EQ(pclose(pipe), 0) << text;
    EXPECT_EQ(read, text) << shell_word(text);
  }
}

}  // namespace
