// The two folders the run event takes from the environment, for tests that report it in-process:
// the build's binaries folder (the font pack) as KESTRIN_RESDIR and a fresh temporary output
// folder as KESTRIN_OUTDIR. release() gives back what a run keeps process-wide (the root folders
// and the font pack's verified folder) so that the heap can be counted, and removes the folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"

class run_folders {
 public:
  void set_up() {
    namespace fs = std::filesystem;
    fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
    while (build.has_parent_path() && build != build.parent_path() && !fs::exists(build / "binaries")) {
      build = build.parent_path();
    }
    resources = (build / "binaries").string();
    char pattern[] = "/tmp/kprt-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    output = pattern;
    ASSERT_EQ(setenv("KESTRIN_RESDIR", resources.c_str(), 1), 0);
    ASSERT_EQ(setenv("KESTRIN_OUTDIR", output.c_str(), 1), 0);
  }
  // While the unit table is still up.
  void release() {
    srvrootpaths_clear();
    if (packfile_unit_is_cruising() == 1) {
      packfile_unit_landing();
      EXPECT_EQ(packfile_unit_takeoff(), 1);
    }
    std::error_code ignored;
    if (!output.empty()) std::filesystem::remove_all(output, ignored);
    output.clear();
  }

  std::string resources;
  std::string output;
};
