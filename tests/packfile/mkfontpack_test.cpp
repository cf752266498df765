// The pack's build tool refuses a font that differs from the manifest, naming its package, and then
// writes no pack.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct run_result {
  int status;
  std::string errors;
};

class Mkfontpack : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("mkfontpack-test-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::ifstream in(std::string(KPRT_SOURCE_DIR) + "/resources/fontpack/manifest.tsv");
    std::stringstream text;
    text << in.rdbuf();
    manifest_ = text.str();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the tool of this build tree on the manifest text.
  run_result run(const std::string& manifest) {
    const fs::path tool =
        fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools/mkfontpack/mkfontpack";
    std::ofstream(folder_ / "manifest.tsv") << manifest;
    const std::string command = tool.string() + " " + (folder_ / "manifest.tsv").string() +
                                " /usr/share/fonts /usr/share/doc " + (folder_ / "pack.dat").string() +
                                " " + (folder_ / "pack.h").string() + " " +
                                (folder_ / "licenses").string() + " 2>" +
                                (folder_ / "errors.txt").string();
    const int status = std::system(command.c_str());
    std::stringstream errors;
    errors << std::ifstream(folder_ / "errors.txt").rdbuf();
    return {status, errors.str()};
  }

  fs::path folder_;
  std::string manifest_;
};

TEST_F(Mkfontpack, AChangedFontNamesItsPackage) {
  // The first entry's size, one more than the font's.
  const size_t tab = manifest_.find('\t', manifest_.find('\t', manifest_.find('\t') + 1) + 1);
  const size_t end = manifest_.find('\t', tab + 1);
  std::string changed = manifest_;
  changed.replace(tab + 1, end - tab - 1, std::to_string(std::stoul(manifest_.substr(tab + 1)) + 1));
  const run_result result = run(changed);
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.errors.find("package fonts-noto-core changed"), std::string::npos) << result.errors;
  EXPECT_FALSE(fs::exists(folder_ / "pack.dat"));
  EXPECT_FALSE(fs::exists(folder_ / "pack.h"));
}

TEST_F(Mkfontpack, AMissingFontNamesItsPackage) {
  std::string changed = manifest_;
  const size_t at = changed.find("NotoSerifArmenian-Regular.ttf");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 4, "Gone");
  const run_result result = run(changed);
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.errors.find("package fonts-noto-core is missing"), std::string::npos) << result.errors;
  EXPECT_FALSE(fs::exists(folder_ / "pack.dat"));
}

}  // namespace
