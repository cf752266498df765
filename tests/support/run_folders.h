// The two folders the run event takes from the environment, for tests that report it in-process:
// the build's binaries folder (the font pack) as KESTRIN_RESDIR and a fresh temporary output
// folder as KESTRIN_OUTDIR. release() gives back what a run keeps process-wide (the root folders
// and the font pack's verified folder) so that the heap can be counted, and removes the folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "packfile/packfile.h"
#include "support/run_environment.h"
#include "srvrootpaths/srvrootpaths.h"

class run_folders {
 public:
  void set_up() {
    resources = kprt_build_binaries_folder();
    output = kprt_set_run_environment(resources);
    ASSERT_FALSE(output.empty());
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

  // The output folder's "config" folder cannot be written while it is blocked: a plain file takes
  // its place, which no process can write into, whatever its rights. unblock_config() puts the
  // folder back with what it held.
  void block_config() {
    std::filesystem::rename(config(), config() + ".blocked");
    std::ofstream(config()) << "";
  }
  void unblock_config() {
    std::filesystem::remove(config());
    std::filesystem::rename(config() + ".blocked", config());
  }
  std::string config() const { return output + "/config"; }

  std::string resources;
  std::string output;
};
