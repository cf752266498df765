// The data files beside the repository (the Unicode data, PngSuite) in tests: a test whose files
// are missing is skipped with a message on a developer's machine and fails in CI (CI set), where a
// silently skipped conformance test would hide a broken checkout.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace shared_data {

inline const std::string folder = std::string(KPRT_SHARED_DIR) + "/data";

inline bool missing_data_fails() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

}  // namespace shared_data

// Ends the test when the file at path is missing: a failure in CI, a skip elsewhere.
#define KPRT_REQUIRE_SHARED_FILE(path)                                                       \
  do {                                                                                       \
    const std::string kprt_required_path = (path);                                           \
    if (!std::ifstream(kprt_required_path)) {                                                \
      if (shared_data::missing_data_fails()) FAIL() << "missing data file " << kprt_required_path; \
      GTEST_SKIP() << "no data file " << kprt_required_path << " (CI makes this a failure)";  \
    }                                                                                        \
  } while (0)
