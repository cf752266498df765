// The units up to the whole-file unit, a fresh temporary folder for each test, path objects that are
// destroyed at the end of the test, and plain file helpers that go around the units under test.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "callfile/callfile.h"
#include "callmem/callmem.h"
#include "units/units.h"

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(units_start_up(units_table(), units_up_to(unit_index_callfileext)), 1);
    char pattern[] = "/tmp/kprt-callfile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    blocks_at_start_ = blocks_in_use();
  }
  void TearDown() override {
    for (callfile_path path : paths_) EXPECT_EQ(callfile_path_destroy(path), 1);
    EXPECT_EQ(blocks_in_use(), blocks_at_start_) << "heap blocks left behind";
    units_shut_down(units_table(), units_up_to(unit_index_callfileext));
    std::filesystem::remove_all(folder_);
  }

  static uint64_t blocks_in_use() {
    callmem_usage usage{};
    callmem_get_usage(&usage);
    return usage.blocks_in_use;
  }

  // The temporary folder's text as the root-folder store gives it: ending with the separator.
  std::string root_text() const { return folder_ + "/"; }

  // A path object on the temporary folder (or a folder below it), destroyed with the test.
  callfile_path root(bool read_only, const std::string& below = "") {
    const std::string text = root_text() + below;
    const buffer_record folder_text{static_cast<uint32_t>(text.size()),
                                    const_cast<char*>(text.data())};
    const callfile_path path = callfile_path_create_root_dir(&folder_text, read_only ? 1 : 0);
    EXPECT_NE(path, nullptr) << text;
    if (path != nullptr) paths_.push_back(path);
    return path;
  }
  // Takes a path object made by the test itself into the end-of-test clean-up.
  callfile_path keep(callfile_path path) {
    if (path != nullptr) paths_.push_back(path);
    return path;
  }

  std::string in_folder(const std::string& name) const { return folder_ + "/" + name; }
  void put(const std::string& name, const std::string& content) const {
    std::ofstream out(in_folder(name), std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << name;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(in_folder(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::symlink_status(in_folder(name)));
  }
  // A pattern of count bytes that differs from one position to the next.
  static std::string pattern_bytes(size_t count, unsigned seed = 7) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
    return bytes;
  }

  std::string folder_;

 private:
  std::vector<callfile_path> paths_;
  uint64_t blocks_at_start_ = 0;
};
