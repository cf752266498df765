// The two folders the run event takes from the environment, set as the shell sets them: the
// build's binaries folder (the runtime library and its font pack) as KESTRIN_RESDIR and a fresh
// temporary output folder as KESTRIN_OUTDIR. Without any test framework, for tests and benchmarks.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// The nearest folder above the running program that holds "binaries", followed by "binaries".
inline std::string kprt_build_binaries_folder() {
  namespace fs = std::filesystem;
  fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
  while (build.has_parent_path() && build != build.parent_path() && !fs::exists(build / "binaries")) {
    build = build.parent_path();
  }
  return (build / "binaries").string();
}

// Makes a fresh output folder and sets both variables; the output folder's path, empty on failure.
inline std::string kprt_set_run_environment(const std::string& resources) {
  char pattern[] = "/tmp/kprt-run-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  if (setenv("KESTRIN_RESDIR", resources.c_str(), 1) != 0 ||
      setenv("KESTRIN_OUTDIR", pattern, 1) != 0) {
    return {};
  }
  return pattern;
}
