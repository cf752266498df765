// A folder of the run's own under the temporary folder ($TMPDIR, else /tmp): mkdtemp makes it fresh,
// so that no folder left by another user's run and no other run at the same time can hold its name;
// it goes, with what it holds, when the object goes. Without any test framework, for tests and
// fuzz targets: a folder that cannot be made throws, which fails the test that asked for it.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

class temporary_folder {
 public:
  // Makes <temporary folder>/<prefix>-XXXXXX.
  explicit temporary_folder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::filesystem::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
    }
    path_ = pattern;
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
  std::filesystem::path path_;
};
