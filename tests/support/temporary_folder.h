// A folder of the run's own under the temporary folder ($TMPDIR, else /tmp): mkdtemp makes it fresh,
// so that no folder left by another user's run and no other run at the same time can hold its name;
// it goes, with what it holds, when the object goes. Without any test framework, for tests and
// fuzz targets: a folder that cannot be made throws, which fails the test that asked for it.
// Only TMPDIR counts, and an empty one is taken as unset, as the test framework takes it:
// std::filesystem::temp_directory_path would refuse an empty TMPDIR, and it also reads TMP, TEMP and
// TEMPDIR, which do not count here. A relative TMPDIR is taken from the working folder of the moment
// the folder is made; the path kept is absolute, so it still names the folder after a change of
// working folder or in a program started elsewhere.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class temporary_folder {
 public:
  // Makes <temporary folder>/<prefix>-XXXXXX.
  explicit temporary_folder(const std::string& prefix) {
    std::string pattern = (parent() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::filesystem::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
    }
    path_ = std::filesystem::absolute(pattern);
  }
  ~temporary_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  temporary_folder(const temporary_folder&) = delete;
  temporary_folder& operator=(const temporary_folder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of the entry of that name inside the folder.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  // $TMPDIR when it is set and not empty, else /tmp.
  static std::filesystem::path parent() {
    const char* set = std::getenv("TMPDIR");
    return set != nullptr && set[0] != '\0' ? set : "/tmp";
  }

  std::filesystem::path path_;
};

// The text as one word of a shell command, between apostrophes (an apostrophe in it as '\''): a
// temporary path may hold spaces.
inline std::string shell_word(const std::string& text) {
  std::string word = "'";
  for (const char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}
