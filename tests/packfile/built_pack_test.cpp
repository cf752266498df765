// The pack that the build made, against the figures built into the library, and every index row
// opened as a face through FreeType's I/O switch.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "libft/libft.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "support/units_fixture.h"

namespace {

namespace fs = std::filesystem;

// The build tree mirrors an installation: the test programs in tests/, the pack in binaries/.
fs::path binaries_folder() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "binaries";
}

// Each pack name's family names from the manifest, one per face for a collection.
std::map<std::string, std::vector<std::string>> manifest_families() {
  std::map<std::string, std::vector<std::string>> families;
  std::ifstream in(std::string(KPRT_SOURCE_DIR) + "/resources/fontpack/manifest.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    if (fields.size() != 7) continue;
    std::stringstream names(fields[6]);
    while (std::getline(names, field, ',')) families[fields[0]].push_back(field);
  }
  return families;
}

void* pack_open(const char* name, const char* mode) { return packfile_fopen(name, mode); }
int32_t pack_close(void* stream) { return packfile_fclose(static_cast<packfile_stream*>(stream)); }
int32_t pack_seek(void* stream, int32_t offset, int32_t whence) {
  return packfile_fseek(static_cast<packfile_stream*>(stream), offset, whence);
}
int32_t pack_tell(void* stream) { return packfile_ftell(static_cast<packfile_stream*>(stream)); }
size_t pack_read(void* buffer, size_t size, size_t count, void* stream) {
  return packfile_fread(buffer, size, count, static_cast<packfile_stream*>(stream));
}

class BuiltPack : public UnitsUpTo<unit_index_packfile> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_packfile>::SetUp();
    folder_ = binaries_folder().string();
    srvrootpaths_paths paths = {};
    paths.path[0] = folder_.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  }
  void TearDown() override {
    libft_finalize_io();
    srvrootpaths_clear();
    packfile_unit_landing();
    EXPECT_EQ(packfile_unit_takeoff(), 1);
    UnitsUpTo<unit_index_packfile>::TearDown();
  }
  std::string folder_;
};

TEST_F(BuiltPack, SizeAndDigestEqualTheBuiltInFigures) {
  // The check reads the pack through the runtime's own digest; the build computed its figures with
  // another implementation.
  const fs::path pack = binaries_folder() / "ksdl-fonts.dat";
  ASSERT_TRUE(fs::exists(pack)) << "the build writes binaries/ksdl-fonts.dat";
  EXPECT_EQ(fs::file_size(pack), packfile_built_pack_size());
  int32_t code = 0;
  EXPECT_EQ(packfile_check_font_file_integrity(&code), 1);
  EXPECT_EQ(code, 1);
}

TEST_F(BuiltPack, EveryRowOpensAsAFaceOfItsFamily) {
  const auto families = manifest_families();
  ASSERT_EQ(families.size(), 82u);
  ASSERT_EQ(libft_initialize_io(&pack_open, &pack_close, &pack_seek, &pack_tell, &pack_read), 1);
  // The first open caches the resource folder's path, which the unit keeps until its landing.
  packfile_stream* first = packfile_fopen(packfile_built_rows()[0].name, "rb");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(packfile_fclose(first), 0);
  callmem_usage start{};
  callmem_get_usage(&start);
  FT_Library library = nullptr;
  ASSERT_EQ(libft_FT_Init_FreeType(&library), FT_Err_Ok);

  // A collection's rows open faces 0, 1, 3, 2 (the serif one) or 0, 1, 2, 3 (the others).
  const packfile_index_row* rows = packfile_built_rows();
  std::map<std::string, int> seen;
  std::map<int32_t, std::string> by_id;
  for (uint32_t i = 0; i < packfile_row_count; ++i) {
    const std::string name = rows[i].name;
    const int k = seen[name]++;
    constexpr int serif_order[] = {0, 1, 3, 2};
    const int face_index = name == "105-1c-serif-r" ? serif_order[k] : k;
    FT_Face face = nullptr;
    ASSERT_EQ(libft_FT_New_Face(library, name.c_str(), face_index, &face), FT_Err_Ok) << name;
    ASSERT_EQ(families.count(name), 1u) << name;
    EXPECT_EQ(face->family_name, families.at(name).at(face_index)) << name << " " << face_index;
    EXPECT_TRUE(FT_IS_SFNT(face)) << name;
    EXPECT_EQ(libft_FT_Set_Char_Size(face, 0, 12 * 64, 96, 96), FT_Err_Ok) << name;
    FT_UInt glyph = 0;
    libft_FT_Get_First_Char(face, &glyph);
    EXPECT_EQ(libft_FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING), FT_Err_Ok) << name;
    // Pack name of family F and variant V: id F x 10000 + V (+ k in a collection).
    const int32_t id = std::stoi(name.substr(0, 3)) * 10000 + std::stoi(name.substr(4)) + k;
    by_id[id] = face->family_name;
    EXPECT_EQ(libft_FT_Done_Face(face), FT_Err_Ok);
  }
  EXPECT_EQ(by_id.size(), 91u);
  EXPECT_EQ(by_id[1050003], "Noto Serif CJK TC");
  EXPECT_EQ(by_id[1050004], "Noto Serif CJK SC");
  EXPECT_EQ(by_id[1220009], "Noto Sans CJK SC");
  EXPECT_EQ(by_id[1220032], "Noto Sans CJK SC");

  EXPECT_EQ(libft_FT_Done_FreeType(library), FT_Err_Ok);
  callmem_usage end{};
  callmem_get_usage(&end);
  EXPECT_EQ(end.bytes_in_use, start.bytes_in_use);
  EXPECT_EQ(end.blocks_in_use, start.blocks_in_use);
}

}  // namespace
