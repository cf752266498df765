// The pack's build tool refuses a font that differs from the manifest, naming its package, and then
// writes no pack.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;

// status is the raw result of std::system, not a decoded exit code, so the tests only compare it
// with 0.
struct run_result {
  int status;
  std::string errors;
};

class Mkfontpack : public ::testing::Test {
 protected:
  // Each test edits its own copy of this text, and the manifest in the source tree stays
  // unchanged.
  void SetUp() override {
    std::ifstream in(std::string(KPRT_SOURCE_DIR) + "/resources/fontpack/manifest.tsv");
    std::stringstream text;
    text << in.rdbuf();
    manifest_ = text.str();
  }

  // Runs the tool of this build tree on the manifest text.
  run_result run(const std::string& manifest) {
    // Two levels up from the running test program is the build tree's root, which also holds
    // tools/.
    const fs::path tool =
        fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools/mkfontpack/mkfontpack";
    // The temporary stream closes at the end of this statement, so the manifest is fully written
    // before the tool reads it.
    std::ofstream(folder_.file("manifest.tsv")) << manifest;
    std::string command = shell_word(tool.string());
    // The order is fixed by the tool's command line. The last three words are outputs and lie in
    // the temporary folder, where the tests look for them.
    for (const std::string& word : {folder_.file("manifest.tsv"), std::string("/usr/share/fonts"),
                                    std::string("/usr/share/doc"), folder_.file("pack.dat"),
                                    folder_.file("pack.h"), folder_.file("licenses")}) {
      command += " " + shell_word(word);
    }
    command += " 2>" + shell_word(folder_.file("errors.txt"));
    const int status = std::system(command.c_str());
    std::stringstream errors;
    errors << std::ifstream(folder_.file("errors.txt")).rdbuf();
    return {status, errors.str()};
  }

  const temporary_folder folder_{"mkfontpack"};
  std::string manifest_;
};

TEST_F(Mkfontpack, AChangedFontNamesItsPackage) {
  // The first entry's size, one more than the font's.
  const size_t tab = manifest_.find('\t', manifest_.find('\t', manifest_.find('\t') + 1) + 1);
  // The size is the fourth field, between the third and fourth tabs. std::stoul stops at the
  // closing tab, so a field of 1200 becomes 1201 and the rest of the row is kept.
  const size_t end = manifest_.find('\t', tab + 1);
  std::string changed = manifest_;
  changed.replace(tab + 1, end - tab - 1, std::to_string(std::stoul(manifest_.substr(tab + 1)) + 1));
  const run_result result = run(changed);
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.errors.find("package fonts-noto-core changed"), std::string::npos) << result.errors;
  EXPECT_FALSE(fs::exists(folder_.file("pack.dat")));
  EXPECT_FALSE(fs::exists(folder_.file("pack.h")));
}

TEST_F(Mkfontpack, AMissingFontNamesItsPackage) {
  std::string changed = manifest_;
  const size_t at = changed.find("NotoSerifArmenian-Regular.ttf");
  ASSERT_NE(at, std::string::npos);
  // Only the first four letters change, giving GoneSerifArmenian-Regular.ttf, so the row still
  // carries the package that the error has to name.
  changed.replace(at, 4, "Gone");
  const run_result result = run(changed);
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.errors.find("package fonts-noto-core is missing"), std::string::npos) << result.errors;
  EXPECT_FALSE(fs::exists(folder_.file("pack.dat")));
}

}  // namespace
