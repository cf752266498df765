// A lookup task run through its operations over the unit table up to the lookup task: the build's
// font pack as resource folder, a fresh output folder for the test configuration file, the UI
// texts in English and an address object to pass in.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "genknsl/genknsl.h"
#include "genknsl/genknsl_fixture.h"
#include "kpuit/kpuit.h"
#include "libftext/libftext.h"
#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "support/units_fixture.h"

namespace genknsl_test {

// What one run gave: the progress read before the first and after every zone call.
struct run_record {
  std::vector<uint32_t> progress;
  uint32_t zone_calls = 0;
  bool zone_failed = false;
};

class LookupTaskTest : public UnitsUpTo<unit_index_genknsl> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_genknsl>::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The build folder is the nearest folder above the program that holds the font pack.
    fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
    while (build.has_parent_path() && build != build.parent_path() &&
           !fs::exists(build / "binaries"))
      build = build.parent_path();
    output_ = build / "output" / "genknsl-run" /
              (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(output_);
    fs::create_directories(output_);
    resources_ = (build / "binaries").string();
    output_text_ = output_.string();
    srvrootpaths_paths paths = {};
    paths.path[0] = resources_.c_str();
    paths.path[1] = output_text_.c_str();
    paths.path[2] = output_text_.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
    uit_ = kpuit_object_create();
    ASSERT_NE(uit_, 0u);
    ASSERT_EQ(kpuit_init(uit_, 1), 1);
    address_ = manikap_kestrin_address_object_create();
    ASSERT_NE(address_, 0u);
    task_ = genknsl_object_create();
    ASSERT_NE(task_, 0u);
  }
  void TearDown() override {
    EXPECT_EQ(genknsl_object_destroy(task_), 1);
    manikap_kestrin_address_object_destroy(address_);
    kpuit_object_destroy(uit_);
    libftext_empty_table_cache();
    srvrootpaths_clear();
    packfile_set_pack_figures(nullptr, 0, 0, nullptr);
    // The pack keeps the resource folder it last saw: give it back before the heap is counted.
    packfile_unit_landing();
    EXPECT_EQ(packfile_unit_takeoff(), 1);
    UnitsUpTo<unit_index_genknsl>::TearDown();
  }

  // Parses the text into the address object passed at start; 1 when it is compliant.
  int32_t set_address(const std::string& text) {
    const auto points = code_points_of_utf8(text);
    const uint32_t list = nlist_int32_object_create();
    for (uint32_t c : points) nlist_int32_add(list, static_cast<int32_t>(c));
    int32_t error = 0;
    const int32_t ok = manikap_kestrin_address_parse(address_, list, &error);
    nlist_int32_object_destroy(list);
    return ok;
  }
  genknsl_input input(uint32_t zoom = 1000, uint32_t width_mode = genknsl_width_fixed) const {
    return genknsl_input{address_, uit_, 300, zoom, width_mode};
  }
  // Starts the task on the address and runs it to its end, reading the progress between calls;
  // abort_at asks for the abort before that zone call (0: never), abort_when before the first call
  // at which it answers true.
  run_record run(const std::string& address, uint32_t abort_at = 0,
                 const std::function<bool()>& abort_when = {}) {
    run_record r;
    EXPECT_EQ(set_address(address), 1) << address;
    const genknsl_input in = input();
    EXPECT_EQ(genknsl_start(task_, &in), 1);
    int32_t more = 1;
    bool aborted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (more != 0 && std::chrono::steady_clock::now() < deadline) {
      uint32_t percent = 0;
      if (genknsl_get_progress(task_, &percent) == 1) r.progress.push_back(percent);
      if ((abort_at != 0 && r.zone_calls + 1 == abort_at) ||
          (abort_when && !aborted && abort_when())) {
        aborted = true;
        EXPECT_EQ(genknsl_abort(task_), 1);
      }
      if (genknsl_zone(task_, &more) != 1) {
        r.zone_failed = true;
        break;
      }
      ++r.zone_calls;
      // Network waits are steps that return at once: give the network time between polls.
      if (r.zone_calls > 40) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    uint32_t percent = 0;
    if (genknsl_get_progress(task_, &percent) == 1) r.progress.push_back(percent);
    EXPECT_EQ(more, 0) << "the task did not end";
    return r;
  }
  void write_configuration(const std::string& bytes) {
    std::ofstream(output_ / "configuration-for-testing.xml", std::ios::binary) << bytes;
  }
  gen_error_info error() const {
    gen_error_info e{};
    EXPECT_EQ(genknsl_get_error(task_, &e), 1);
    return e;
  }
  std::string message() const { return utf8(error().message); }
  genknsl_result result() const {
    genknsl_result r{};
    EXPECT_EQ(genknsl_get_result(task_, &r), 1);
    return r;
  }

  genknsl task_ = 0;
  uint32_t uit_ = 0;
  uint32_t address_ = 0;
  fs::path output_;
  std::string resources_;
  std::string output_text_;
};

// Whether the reads hold every value of marks, in that order.
inline bool passes(const std::vector<uint32_t>& reads, const std::vector<uint32_t>& marks) {
  size_t m = 0;
  for (uint32_t p : reads)
    if (m < marks.size() && p == marks[m]) ++m;
  return m == marks.size();
}

inline bool never_goes_back(const std::vector<uint32_t>& reads) {
  for (size_t i = 1; i < reads.size(); ++i)
    if (reads[i] < reads[i - 1]) return false;
  return true;
}

}  // namespace genknsl_test
