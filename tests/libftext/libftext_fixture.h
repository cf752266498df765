// A fixture over the font unit and the pack that the build made (binaries/ksdl-fonts.dat), with
// helpers that read the same fonts through FreeType directly for the expected values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "libftext/libftext.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "support/units_fixture.h"

namespace libftext_test {

namespace fs = std::filesystem;

// The build tree mirrors an installation: the test programs in tests/, the pack in binaries/.
inline fs::path binaries_folder() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "binaries";
}

constexpr const char* dejavu_sans_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr libftext_physical_font_id dejavu_sans = 1120002;  // 112-2-sans-r

inline libftext_font_properties properties(float size = 12.0f, int32_t dpi = 192) {
  libftext_font_properties p = {};
  p.size = size;
  p.scale_x = static_cast<float>(dpi) / 72.0f;
  p.scale_y = static_cast<float>(dpi) / 72.0f;
  p.dpi = dpi;
  p.opacity = 100;
  return p;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t tag(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

class FontFaces : public UnitsUpTo<unit_index_libftext> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_libftext>::SetUp();
    use_folder(binaries_folder().string());
    context_ = libftext_context_object_create();
    ASSERT_NE(context_, 0u);
    ASSERT_EQ(libftext_context_init(context_), 1);
  }
  void TearDown() override {
    for (uint32_t font : fonts_) libftext_object_destroy(font);
    libftext_context_object_destroy(context_);
    libftext_empty_table_cache();
    srvrootpaths_clear();
    // The pack keeps the resource folder it last saw: give it back before the heap is counted.
    packfile_unit_landing();
    EXPECT_EQ(packfile_unit_takeoff(), 1);
    UnitsUpTo<unit_index_libftext>::TearDown();
  }
  void use_folder(const std::string& folder) {
    folder_ = folder;
    srvrootpaths_paths paths = {};
    paths.path[0] = folder_.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  }
  // A font record that the fixture destroys; opened when init succeeds, else closed.
  uint32_t font() {
    const uint32_t f = libftext_object_create();
    EXPECT_NE(f, 0u);
    fonts_.push_back(f);
    return f;
  }
  uint32_t open(libftext_physical_font_id id, const libftext_font_properties& p, int32_t rotation = 0) {
    const uint32_t f = font();
    EXPECT_EQ(libftext_init(f, context_, id, &p, rotation), 1) << "font " << id;
    return f;
  }

  uint32_t context_ = 0;
  std::vector<uint32_t> fonts_;
  std::string folder_;
};

}  // namespace libftext_test
