/*
 * Drives the wrapper around FreeType from takeoff to landing: the version and module checks, the
 * making of libraries, opening faces, loading glyphs and stroking an outline. Faces are read
 * through five file callbacks that the caller installs, and the callbacks here count opens and
 * closes. Together with the number of heap blocks in use, those counts show whether streams and
 * memory came back, also when allocations are made to fail one after another. The unit must be
 * cruising before a library can be made, and the switch must be set before a face can be opened by
 * name.
 */
#include "libft/libft.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "callmem/callmem.h"
#include "support/units_fixture.h"

namespace {

// A font of an installed package (fonts-dejavu-core) that the tests open through the switch.
const char* const dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A switch over the C library's files, counting opens and closes.
int opens = 0;
int closes = 0;

// Counts successful opens alone, so that opens and closes can be compared after a failed open as
// well.
void* file_open(const char* name, const char* mode) {
  FILE* file = std::fopen(name, mode);
  if (file != nullptr) ++opens;
  return file;
}
// Counts each call, even if fclose then fails; a stream given back twice shows as more closes than
// opens.
int32_t file_close(void* stream) {
  ++closes;
  return std::fclose(static_cast<FILE*>(stream)) == 0 ? 0 : -1;
}
// A whence of 0 counts from the start and 1 from the current place; any other value is taken as
// the end.
int32_t file_seek(void* stream, int32_t offset, int32_t whence) {
  const int origin = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  return std::fseek(static_cast<FILE*>(stream), offset, origin) == 0 ? 0 : -1;
}
int32_t file_tell(void* stream) { return static_cast<int32_t>(std::ftell(static_cast<FILE*>(stream))); }
size_t file_read(void* buffer, size_t size, size_t count, void* stream) {
  return std::fread(buffer, size, count, static_cast<FILE*>(stream));
}

class Libft : public UnitsUpTo<unit_index_libft> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_libft>::SetUp();
    // The counters are globals shared by all the tests, so each test starts them from 0.
    opens = closes = 0;
  }
  void TearDown() override {
    // The result is ignored: it is 0 for a test that never set the switch.
    libft_finalize_io();
    libft_set_reported_version(-1, -1, -1);
    libft_set_module_check_change(nullptr, nullptr);
    // Some tests end with the unit landed. The version and module overrides are lifted before this
    // takeoff, which would be refused with them in force.
    if (libft_unit_is_cruising() == 0) {
      EXPECT_EQ(libft_unit_takeoff(), 1);
    }
    UnitsUpTo<unit_index_libft>::TearDown();
  }
  void set_file_switch() {
    ASSERT_EQ(libft_initialize_io(&file_open, &file_close, &file_seek, &file_tell, &file_read), 1);
  }
};

// The fixture has already taken off, so the takeoff here is a second one: it is refused and leaves
// the published record as it was.
TEST_F(Libft, TakeoffPublishesTheHeapRecordAndLandingClearsIt) {
  EXPECT_EQ(libft_unit_is_cruising(), 1);
  ASSERT_NE(libft_memory_manager, nullptr);
  EXPECT_EQ(libft_memory_manager->user, nullptr);
  EXPECT_EQ(libft_raster_funcs_ptr, nullptr);
  const FT_Memory published = libft_memory_manager;
  EXPECT_EQ(libft_unit_takeoff(), 0);
  EXPECT_EQ(libft_memory_manager, published);
  libft_unit_landing();
  EXPECT_EQ(libft_unit_is_cruising(), 0);
  EXPECT_EQ(libft_memory_manager, nullptr);
  // A pointer that is not null to begin with, so the check below proves that the failed call wrote
  // null into it.
  FT_Library library = reinterpret_cast<FT_Library>(1);
  EXPECT_EQ(libft_FT_Init_FreeType(&library), FT_Err_Invalid_Library_Handle);
  EXPECT_EQ(library, nullptr);
  EXPECT_EQ(libft_path_library_create(), nullptr);
}

TEST_F(Libft, TakeoffRefusesAnotherVersion) {
  // A takeoff is refused anyway while the unit is cruising, so it must land first for the refusals
  // below to say something about the version.
  libft_unit_landing();
  // The version must match down to the patch number: one lower, one higher, another minor and an
  // older release are all refused.
  const int32_t versions[][3] = {{FREETYPE_MAJOR, FREETYPE_MINOR, FREETYPE_PATCH - 1},
                                 {FREETYPE_MAJOR, FREETYPE_MINOR, FREETYPE_PATCH + 1},
                                 {FREETYPE_MAJOR, FREETYPE_MINOR + 1, FREETYPE_PATCH},
                                 {2, 6, 1}};
  for (const auto& v : versions) {
    libft_set_reported_version(v[0], v[1], v[2]);
    EXPECT_EQ(libft_unit_takeoff(), 0) << v[0] << "." << v[1] << "." << v[2];
    EXPECT_EQ(libft_memory_manager, nullptr);
    EXPECT_EQ(libft_raster_funcs_ptr, nullptr);
  }
  libft_set_reported_version(FREETYPE_MAJOR, FREETYPE_MINOR, FREETYPE_PATCH);
  // The earlier refusals must leave nothing behind that stops a takeoff with the right version.
  EXPECT_EQ(libft_unit_takeoff(), 1);
}

TEST_F(Libft, TakeoffRefusesAnotherModuleSet) {
  libft_unit_landing();
  // Each pair names a module to add and one to leave out, of which one is null. The modules added
  // are not in the expected set, the ones left out are, so both an extra and a missing module are
  // refused.
  const char* const changes[][2] = {{"type1", nullptr}, {nullptr, "cff"}, {"autofitter", nullptr},
                                    {nullptr, "psaux"}, {nullptr, "smooth"}};
  for (const auto& change : changes) {
    libft_set_module_check_change(change[0], change[1]);
    EXPECT_EQ(libft_unit_takeoff(), 0) << (change[0] ? change[0] : "") << (change[1] ? change[1] : "");
    EXPECT_EQ(libft_memory_manager, nullptr);
  }
}

TEST_F(Libft, HeapRecordFollowsTheHeapRules) {
  const FT_Memory memory = libft_memory_manager;
  EXPECT_EQ(memory->alloc(memory, 0), nullptr);
  EXPECT_EQ(memory->alloc(memory, -1), nullptr);
  // 2147483647 is the largest 32-bit signed value; such a request must come back as null, like 0
  // and negative sizes.
  EXPECT_EQ(memory->alloc(memory, 2147483647L), nullptr);
  void* block = memory->alloc(memory, 16);
  ASSERT_NE(block, nullptr);
  block = memory->realloc(memory, 16, 4096, block);
  ASSERT_NE(block, nullptr);
  // Resizing to 0 gives null and ends the block's life: the test does not free it afterwards.
  EXPECT_EQ(memory->realloc(memory, 4096, 0, block), nullptr);
  // Freeing null must be harmless; there is no result to check.
  memory->free(memory, nullptr);
}

TEST_F(Libft, LibrariesHoldTheEightModulesOnTheHeap) {
  const uint64_t before = heap_blocks_in_use();
  FT_Library library = nullptr;
  ASSERT_EQ(libft_FT_Init_FreeType(&library), FT_Err_Ok);
  EXPECT_GT(heap_blocks_in_use(), before);
  for (const char* name : {"truetype", "cff", "sfnt", "psaux", "psnames", "pshinter", "raster1", "smooth"})
    EXPECT_NE(FT_Get_Module(library, name), nullptr) << name;
  // The set is closed: these modules, which FreeType also knows, must be absent.
  for (const char* name : {"type1", "autofitter", "bdf", "pcf", "winfonts", "sdf", "ot-svg"})
    EXPECT_EQ(FT_Get_Module(library, name), nullptr) << name;
  EXPECT_EQ(libft_FT_Done_FreeType(library), FT_Err_Ok);
  EXPECT_EQ(heap_blocks_in_use(), before);
}

// Every allocation of a library's making fails in turn: the making either fails and gives every
// block back, or gives a library with all eight modules (never one that silently lacks a module).
TEST_F(Libft, FailedAllocationsWhileMakingALibraryNeverLeaveAModuleOut) {
  const uint64_t before = heap_blocks_in_use();
  bool ran_through = false;
  // Each round lets one more allocation through before the failure. The loop ends with the first
  // round in which none failed; 400 is a bound against running on for ever.
  for (uint32_t after = 0; after < 400 && !ran_through; ++after) {
    FT_Library library = reinterpret_cast<FT_Library>(1);
    callmem_fail_allocations(after, 0);
    const FT_Error error = libft_FT_Init_FreeType(&library);
    ran_through = callmem_failed_allocations() == 0;
    callmem_fail_allocations_disarm();
    // A failed making must null the pointer and give back all its blocks. If it succeeds in spite
    // of a failed allocation, the library has to be complete.
    if (error != FT_Err_Ok) {
      EXPECT_EQ(library, nullptr) << after;
      EXPECT_EQ(heap_blocks_in_use(), before) << after;
      continue;
    }
    ASSERT_NE(library, nullptr) << after;
    for (const char* name : {"truetype", "cff", "sfnt", "psaux", "psnames", "pshinter", "raster1", "smooth"})
      EXPECT_NE(FT_Get_Module(library, name), nullptr) << name << ", allocation " << after;
    EXPECT_EQ(libft_FT_Done_FreeType(library), FT_Err_Ok);
    EXPECT_EQ(heap_blocks_in_use(), before) << after;
  }
  // False would mean that the bound was reached before all the allocations had had their turn.
  EXPECT_TRUE(ran_through);
  // The path drawing's libraries are made the same way.
  for (uint32_t after = 0; after < 400; ++after) {
    callmem_fail_allocations(after, 0);
    FT_Library library = libft_path_library_create();
    const bool failed = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    // Null is a permitted result of a failed allocation; a library that is returned must have both
    // rasterisers.
    if (library != nullptr) {
      EXPECT_NE(FT_Get_Module(library, "smooth"), nullptr) << after;
      EXPECT_NE(FT_Get_Module(library, "raster1"), nullptr) << after;
      EXPECT_EQ(libft_path_library_destroy(library), 1);
    }
    EXPECT_EQ(heap_blocks_in_use(), before) << after;
    if (!failed) break;
  }
}

TEST_F(Libft, SwitchIsSetOnceAndOnlyWithFiveCallbacks) {
  EXPECT_EQ(libft_finalize_io(), 0);
  // One missing callback is enough for a refusal, and nothing is installed: the wrappers below
  // still answer with their failure values, null, -1 or 0 items.
  EXPECT_EQ(libft_initialize_io(&file_open, nullptr, &file_seek, &file_tell, &file_read), 0);
  EXPECT_EQ(libft_wrapper_fopen(dejavu_sans, "rb"), nullptr);
  EXPECT_EQ(libft_wrapper_fclose(nullptr), -1);
  EXPECT_EQ(libft_wrapper_fseek(nullptr, 0, 0), -1);
  EXPECT_EQ(libft_wrapper_ftell(nullptr), -1);
  EXPECT_EQ(libft_wrapper_fread(nullptr, 1, 1, nullptr), 0u);
  set_file_switch();
  // The switch cannot be replaced while it is set; it has to be finalised first, which succeeds
  // once.
  EXPECT_EQ(libft_initialize_io(&file_open, &file_close, &file_seek, &file_tell, &file_read), 0);
  EXPECT_EQ(libft_finalize_io(), 1);
  EXPECT_EQ(libft_finalize_io(), 0);
}

TEST_F(Libft, FacesOpenOnlyThroughTheSwitch) {
  FT_Library library = nullptr;
  ASSERT_EQ(libft_FT_Init_FreeType(&library), FT_Err_Ok);
  FT_Face face = nullptr;
  // The font file exists, but without a switch neither the call by name nor the open arguments
  // reach it.
  EXPECT_EQ(libft_FT_New_Face(library, dejavu_sans, 0, &face), FT_Err_Cannot_Open_Resource);
  EXPECT_EQ(face, nullptr);
  FT_Open_Args args = {};
  args.flags = FT_OPEN_PATHNAME;
  // FreeType declares pathname as a pointer to non-const characters, hence the cast.
  args.pathname = const_cast<char*>(dejavu_sans);
  EXPECT_EQ(libft_FT_Open_Face(library, &args, 0, &face), FT_Err_Cannot_Open_Resource);

  set_file_switch();
  ASSERT_EQ(libft_FT_Open_Face(library, &args, 0, &face), FT_Err_Ok);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(libft_FT_Done_Face(face), FT_Err_Ok);
  // The stream is closed along with the face, before the library goes.
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(libft_FT_Done_FreeType(library), FT_Err_Ok);
}

TEST_F(Libft, FaceThroughTheSwitchLoadsGlyphsAndGivesItsStreamBackOnce) {
  set_file_switch();
  FT_Library library = nullptr;
  ASSERT_EQ(libft_FT_Init_FreeType(&library), FT_Err_Ok);
  // Taken after the library was made, so the comparison further down covers the face alone.
  const uint64_t before = heap_blocks_in_use();
  FT_Face face = nullptr;
  ASSERT_EQ(libft_FT_New_Face(library, dejavu_sans, 0, &face), FT_Err_Ok);
  EXPECT_STREQ(face->family_name, "DejaVu Sans");
  // Sizes are in 1/64 point: 16 * 64 is 16 points, which at 72 dpi makes 16 pixels. A width of 0
  // means the same as the height.
  EXPECT_EQ(libft_FT_Set_Char_Size(face, 0, 16 * 64, 72, 72), FT_Err_Ok);
  const FT_UInt glyph = libft_FT_Get_Char_Index(face, 'A');
  EXPECT_NE(glyph, 0u);
  EXPECT_EQ(libft_FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING), FT_Err_Ok);
  EXPECT_EQ(libft_FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), FT_Err_Ok);
  EXPECT_GT(face->glyph->bitmap.rows, 0u);
  const TT_OS2* os2 = libft_FT_private_digttos2(face);
  ASSERT_NE(os2, nullptr);
  // FreeType marks a missing OS/2 table with version 0xFFFF. The record belongs to the face and
  // must not be used after the face is done.
  EXPECT_NE(os2->version, 0xFFFF);
  EXPECT_EQ(libft_FT_private_digttos2(nullptr), nullptr);
  FT_ULong length = 0;
  // With no buffer and a length of 0, FreeType reports the size of the table instead of loading
  // it.
  EXPECT_EQ(libft_FT_Load_Sfnt_Table(face, FT_MAKE_TAG('O', 'S', '/', '2'), 0, nullptr, &length),
            FT_Err_Ok);
  EXPECT_GT(length, 0u);
  EXPECT_EQ(libft_FT_Done_Face(face), FT_Err_Ok);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(heap_blocks_in_use(), before);
  EXPECT_EQ(libft_FT_Done_FreeType(library), FT_Err_Ok);
}

TEST_F(Libft, FailedOpenGivesTheStreamBackOnce) {
  // Not a font: the drivers refuse it; a missing file never opens; a face index past the faces.
  const std::string not_a_font = std::string(KPRT_SOURCE_DIR) + "/CMakeLists.txt";
  set_file_switch();
  FT_Library library = nullptr;
  ASSERT_EQ(libft_FT_Init_FreeType(&library), FT_Err_Ok);
  const uint64_t before = heap_blocks_in_use();
  FT_Face face = nullptr;
  EXPECT_EQ(libft_FT_New_Face(library, not_a_font.c_str(), 0, &face), FT_Err_Unknown_File_Format);
  EXPECT_EQ(libft_FT_New_Face(library, "/nonexistent/font.ttf", 0, &face), FT_Err_Cannot_Open_Resource);
  EXPECT_NE(libft_FT_New_Face(library, dejavu_sans, 5, &face), FT_Err_Ok);
  EXPECT_EQ(libft_FT_New_Face(nullptr, dejavu_sans, 0, &face), FT_Err_Invalid_Library_Handle);
  // Two of the four calls open a stream: the file that is no font and the face index out of range.
  // The missing file never opens, and the null library is refused before any open.
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(heap_blocks_in_use(), before);
  EXPECT_EQ(libft_FT_Done_FreeType(library), FT_Err_Ok);
}

TEST_F(Libft, FailedAllocationsInsideAnOpenLeaveNothingBehind) {
  set_file_switch();
  FT_Library library = nullptr;
  ASSERT_EQ(libft_FT_Init_FreeType(&library), FT_Err_Ok);
  const uint64_t before = heap_blocks_in_use();
  for (uint32_t after = 0; after < 200; ++after) {
    callmem_fail_allocations(after, 0);
    FT_Face face = nullptr;
    const FT_Error error = libft_FT_New_Face(library, dejavu_sans, 0, &face);
    callmem_fail_allocations_disarm();
    // An open may succeed although an allocation failed on the way; the face must then be closed
    // for the counts to balance.
    if (error == FT_Err_Ok) libft_FT_Done_Face(face);
    // ASSERT ends the test at the first imbalance, since every later round would report the same
    // loss again.
    ASSERT_EQ(opens, closes) << after;
    ASSERT_EQ(heap_blocks_in_use(), before) << after;
  }
  EXPECT_EQ(libft_FT_Done_FreeType(library), FT_Err_Ok);
}

// The first glyph that a new CFF face loads, with each of its allocations failing in turn: the load
// reports the error (or succeeds) and gives its blocks back with the face; a later load succeeds.
TEST_F(Libft, FirstGlyphOfACffFaceSurvivesFailedAllocations) {
  const char* const noto_sans_cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  set_file_switch();
  FT_Library library = nullptr;
  ASSERT_EQ(libft_FT_Init_FreeType(&library), FT_Err_Ok);
  const uint64_t before = heap_blocks_in_use();
  bool ran_through = false;
  for (uint32_t after = 0; after < 64 && !ran_through; ++after) {
    FT_Face face = nullptr;
    // A new face each round, because the allocations under test belong to the first load of a
    // face. The file is a collection, and index 0 takes its first face.
    ASSERT_EQ(libft_FT_New_Face(library, noto_sans_cjk, 0, &face), FT_Err_Ok);
    ASSERT_EQ(libft_FT_Set_Char_Size(face, 0, 16 * 64, 96, 96), FT_Err_Ok);
    // Glyph 3 starts its outline with a line, the path where the interpreter goes on after the error.
    const FT_UInt glyph = 3;
    callmem_fail_allocations(after, 0);
    const FT_Error error = libft_FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING);
    ran_through = callmem_failed_allocations() == 0;
    callmem_fail_allocations_disarm();
    // With a failed allocation either result is allowed. Without one the load has no excuse and
    // must succeed.
    if (ran_through) {
      EXPECT_EQ(error, FT_Err_Ok);
    }
    // Loads the same glyph again with nothing failing: the earlier error must not have left the
    // face in a state that spoils later loads.
    EXPECT_EQ(libft_FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING), FT_Err_Ok) << after;
    EXPECT_GT(face->glyph->outline.n_points, 0) << after;
    EXPECT_EQ(libft_FT_Done_Face(face), FT_Err_Ok);
    EXPECT_EQ(heap_blocks_in_use(), before) << after;
  }
  EXPECT_TRUE(ran_through);
  EXPECT_EQ(opens, closes);
  EXPECT_EQ(libft_FT_Done_FreeType(library), FT_Err_Ok);
}

TEST_F(Libft, PathLibraryStrokesAnOutline) {
  FT_Library library = libft_path_library_create();
  ASSERT_NE(library, nullptr);
  FT_Stroker stroker = nullptr;
  ASSERT_EQ(libft_FT_Stroker_New(library, &stroker), FT_Err_Ok);
  libft_FT_Stroker_Set(stroker, 2 * 64, FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_MITER, 4 << 16);
  FT_Vector start = {0, 0}, end = {640, 0};
  // The last argument marks the path as open, so it gets caps at its two ends instead of being
  // joined up.
  EXPECT_EQ(libft_FT_Stroker_BeginSubPath(stroker, &start, 1), FT_Err_Ok);
  EXPECT_EQ(libft_FT_Stroker_LineTo(stroker, &end), FT_Err_Ok);
  // The subpath must be ended before the counts are asked for, as that is what completes the
  // border.
  EXPECT_EQ(libft_FT_Stroker_EndSubPath(stroker), FT_Err_Ok);
  FT_UInt points = 0, contours = 0;
  EXPECT_EQ(libft_FT_Stroker_GetCounts(stroker, &points, &contours), FT_Err_Ok);
  EXPECT_GT(points, 0u);
  EXPECT_GT(contours, 0u);
  // The stroker was made from the library's memory, so it goes before the library.
  libft_FT_Stroker_Done(stroker);
  EXPECT_EQ(libft_path_library_destroy(library), 1);
  EXPECT_EQ(libft_path_library_destroy(nullptr), 0);
}

}  // namespace
