// A lookup task record over the unit table, with the build's font pack as the resource folder, a
// fresh output folder for the test configuration file and the UI texts in English.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "genknsl/genknsl-task.h"
#include "kpuit/kpuit.h"
#include "libftext/libftext.h"
#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "support/units_fixture.h"
#include "support/ustring_text.h"

namespace genknsl_test {

namespace fs = std::filesystem;

inline fs::path build_folder() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

inline std::string utf8(ustring s) {
  const int32_t n = ustring_length(s);
  std::u32string points(static_cast<size_t>(n > 0 ? n : 0) + 1, U'\0');
  uint32_t count = 0;
  buffer_record buffer{static_cast<uint32_t>(points.size()), points.data()};
  if (n <= 0 || ustring_save_to_buffer(s, &buffer, &count) != 1) return {};
  return utf8_of(std::u32string_view(points.data(), count));
}

class TaskTest : public UnitsUpTo<unit_index_manksdl> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_manksdl>::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    output_ = build_folder() / "output" / "genknsl" /
              (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(output_);
    fs::create_directories(output_);
    resources_ = (build_folder() / "binaries").string();
    output_text_ = output_.string();
    srvrootpaths_paths paths = {};
    paths.path[0] = resources_.c_str();
    paths.path[1] = output_text_.c_str();
    paths.path[2] = output_text_.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
    ASSERT_EQ(genknsl_task_create_parts(&task_), 1);
    uit_ = kpuit_object_create();
    ASSERT_NE(uit_, 0u);
    ASSERT_EQ(kpuit_init(uit_, 1), 1);
    task_.ui_texts = uit_;
    task_.zoom = 1000;
    task_.width_mode = 101;
  }
  void TearDown() override {
    genknsl_task_destroy_parts(&task_);
    kpuit_object_destroy(uit_);
    libftext_empty_table_cache();
    srvrootpaths_clear();
    packfile_set_pack_figures(nullptr, 0, 0, nullptr);
    // The pack keeps the resource folder it last saw: give it back before the heap is counted.
    packfile_unit_landing();
    EXPECT_EQ(packfile_unit_takeoff(), 1);
    UnitsUpTo<unit_index_manksdl>::TearDown();
  }
  // Sets the task's address; 1 when it parses as a compliant address.
  int32_t set_address(const std::string& text) {
    const auto points = code_points_of_utf8(text);
    const uint32_t list = nlist_int32_object_create();
    for (uint32_t c : points) nlist_int32_add(list, static_cast<int32_t>(c));
    int32_t error = 0;
    const int32_t ok = manikap_kestrin_address_parse(task_.address, list, &error);
    nlist_int32_object_destroy(list);
    return ok;
  }
  void write_configuration(const std::string& bytes) {
    std::ofstream(output_ / "configuration-for-testing.xml", std::ios::binary) << bytes;
  }
  std::string message() const { return utf8(task_.error_message); }

  genknsl_task task_{};
  uint32_t uit_ = 0;
  fs::path output_;
  std::string resources_;
  std::string output_text_;
};

}  // namespace genknsl_test
