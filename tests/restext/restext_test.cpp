// The text resource: what font sets accept, the codes handed to the layout, the preparation of the
// characters, and texts laid out with the fonts of the pack that the build made. Every rendered
// picture is also written as PNG into build/<preset>/tests/output/restext for a person to look at.
#include "restext/restext.h"

#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "libftext/libftext_fixture.h"
#include "libicuext/libicuext.h"
#include "makepng/makepng.h"
#include "mstream/mstream.h"
#include "restext/restext-internal.h"
#include "support/allocation_failure.h"
#include "support/units_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t dejavu_sans = 211202;  // 112-2-sans-r
constexpr bmp_color black = {0, 0, 0};

// The pack's 91 ids.
std::vector<int32_t> all_physical_fonts() {
  // First and last id of each family, both included: {210201, 210205} stands for five ids.
  const int32_t ranges[][2] = {
      {210101, 210101}, {210201, 210205}, {210301, 210301}, {210401, 210402}, {210501, 210504},
      {210601, 210601}, {210701, 210701}, {210801, 210801}, {210901, 210902}, {211001, 211002},
      {211101, 211102}, {211201, 211214}, {211301, 211302}, {211401, 211401}, {211501, 211501},
      {211601, 211601}, {211701, 211701}, {211801, 211801}, {211901, 211901}, {212001, 212001},
      {212101, 212102}, {212201, 212233}, {212301, 212302}, {212401, 212401}, {212501, 212502},
      {212601, 212601}, {212701, 212701}, {212801, 212804}};
  std::vector<int32_t> ids;
  for (const auto& r : ranges) {
    for (int32_t id = r[0]; id <= r[1]; ++id) ids.push_back(id);
  }
  return ids;
}

// The bounds include their end pixels, so the ink is bottom - top + 1 rows high. Any alpha above 0
// counts as ink, even the faintest edge pixel.
struct ink {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> alpha;
  int32_t left = -1, right = -1, top = -1, bottom = -1;  // ink bounds, -1 without ink
};

// Copies the alpha plane and finds the box around its ink. A bitmap without data gives width 0 and
// bounds of -1.
ink ink_of(bmp_handle b) {
  ink i;
  bmp_size size{};
  uint32_t n = 0;
  uint8_t* p[4] = {};
  EXPECT_EQ(bmp_rgba_get_data(b, &size, &n, &p[0], &p[1], &p[2], &p[3]), 1);
  if (p[3] == nullptr) return i;
  i.width = size.width;
  i.height = size.height;
  i.alpha.assign(p[3], p[3] + n);
  for (int32_t y = 0; y < i.height; ++y) {
    for (int32_t x = 0; x < i.width; ++x) {
      if (i.alpha[static_cast<size_t>(y * i.width + x)] == 0) continue;
      // `left` needs the test for -1 because it looks for a minimum, while -1 is already below any
      // x for `right`. Rows are visited downwards, so the first row with ink is the top and the
      // latest one the bottom.
      if (i.left < 0 || x < i.left) i.left = x;
      if (x > i.right) i.right = x;
      if (i.top < 0) i.top = y;
      i.bottom = y;
    }
  }
  return i;
}

// The helpers below note every handle they create in the lists at the end of the class, and
// TearDown destroys them. A test that makes an object itself has to add it to a list or destroy
// it.
class TextResource : public UnitsUpTo<unit_index_restext> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_restext>::SetUp();
    // Kept in a member, so the pointer put into `paths` stays valid for the whole test.
    folder_ = libftext_test::binaries_folder().string();
    srvrootpaths_paths paths = {};
    paths.path[0] = folder_.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  }
  // The texts go first, before the font sets and strings that were added to them. Then the cached
  // font tables and the root path are dropped. The packfile unit is landed and at once taken off
  // again, so that it is up when the base fixture's teardown runs.
  void TearDown() override {
    for (restext_handle t : texts_) restext_object_destroy(t);
    for (restext_setfont_handle s : sets_) restext_setfont_object_destroy(s);
    for (ustring u : strings_) ustring_object_destroy(u);
    for (bmp_handle b : pictures_) bmp_rgba_object_destroy(b);
    libftext_empty_table_cache();
    srvrootpaths_clear();
    packfile_unit_landing();
    EXPECT_EQ(packfile_unit_takeoff(), 1);
    UnitsUpTo<unit_index_restext>::TearDown();
  }

  // The set has `count` places and no font yet. restext_add refuses it until all places are
  // filled.
  restext_setfont_handle set(int32_t count) {
    const restext_setfont_handle s = restext_setfont_object_create();
    sets_.push_back(s);
    EXPECT_EQ(restext_setfont_init(s, count), 1);
    return s;
  }
  // Returns the answer unchecked, since many tests expect a refusal. The arguments not offered
  // here are fixed at values that are accepted.
  static int32_t add(restext_setfont_handle s, const std::vector<int32_t>& scripts, int32_t physical = dejavu_sans,
                     double height = 12.0, const bmp_color* color = &black) {
    return restext_setfont_add(s, scripts.data(), static_cast<int32_t>(scripts.size()), physical, height, 0, 0, 0, 0,
                               0, 0, 100, color);
  }
  // A complete set of one default font.
  restext_setfont_handle sans(double height, bmp_color color = black) {
    const restext_setfont_handle s = set(1);
    EXPECT_EQ(add(s, {restext_script_default}, dejavu_sans, height, &color), 1);
    return s;
  }
  ustring text(const std::u32string& characters) {
    const ustring u = ustring_object_create();
    strings_.push_back(u);
    // An empty text skips the load and leaves the string as it was created.
    if (!characters.empty()) {
      std::vector<uint32_t> cps(characters.begin(), characters.end());
      // The record's first value is the number of code points here, not of bytes.
      const buffer_record b = {static_cast<uint32_t>(cps.size()), cps.data()};
      EXPECT_EQ(ustring_load_from_buffer(u, &b, 0), 1);
    }
    return u;
  }
  static std::u32string characters(ustring u) {
    const int32_t n = ustring_length(u);
    // One element more than the text, so the buffer is not empty even when the length is 0. Just
    // the first n elements are returned.
    std::vector<uint32_t> cps(static_cast<size_t>(n) + 1);
    buffer_record b = {static_cast<uint32_t>(cps.size()), cps.data()};
    uint32_t count = 0;
    if (n > 0) {
      EXPECT_EQ(ustring_save_to_buffer(u, &b, &count), 1);
    }
    return std::u32string(cps.begin(), cps.begin() + n);
  }
  // `count` is a promise: the render is refused until that many texts have been added.
  restext_handle resource(int32_t w, int32_t h, int32_t count, int32_t orientation = 101) {
    const restext_handle t = restext_object_create();
    texts_.push_back(t);
    const bmp_size size = {w, h};
    EXPECT_EQ(restext_init(t, &size, orientation, count), 1);
    return t;
  }
  bmp_handle picture() {
    const bmp_handle b = bmp_rgba_object_create();
    pictures_.push_back(b);
    return b;
  }
  // Renders the resource into a new picture, written as PNG under the name.
  bmp_handle render(restext_handle t, const std::string& name) {
    const bmp_handle b = picture();
    EXPECT_EQ(restext_render(t, b), 1) << name;
    // Written before the calling test makes its checks, so the picture of a failing test can be
    // looked at too.
    dump(name, b);
    return b;
  }
  static void dump(const std::string& name, bmp_handle b) {
    // Taken from the running program's own path, so the output folder does not depend on the
    // directory the tests are started from.
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "output" / "restext";
    fs::create_directories(folder);
    const mstream_handle stream = mstream_object_create();
    const bmp_rgb_pattern white = {1, {255, 255, 255}, {0, 0, 0}, 0, 0, 0, 0};
    EXPECT_EQ(makepng_mstream_from_bmp_rgba(stream, b, &white, 1), 1) << name;
    const int32_t size = mstream_get_size(stream);
    // A negative size becomes 0 instead of turning into a huge string length.
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    // The stream has just been written; the read has to start again at the first byte to get the
    // whole PNG.
    EXPECT_EQ(mstream_set_position(stream, 0), 1);
    const buffer_record buffer = {static_cast<uint32_t>(bytes.size()), bytes.data()};
    uint32_t read = 0;
    EXPECT_EQ(mstream_read_to_buffer(stream, &buffer, &read), 1);
    std::ofstream(folder / (name + ".png"), std::ios::binary) << bytes;
    mstream_object_destroy(stream);
  }

  std::string folder_;
  std::vector<restext_handle> texts_;
  std::vector<restext_setfont_handle> sets_;
  std::vector<ustring> strings_;
  std::vector<bmp_handle> pictures_;
};

TEST_F(TextResource, FirstFontHasExactlyTheDefaultScript) {
  EXPECT_EQ(add(set(2), {100020}), 0);
  EXPECT_EQ(add(set(2), {restext_script_default, 100020}), 0);
  EXPECT_EQ(add(set(2), {100020, restext_script_default}), 0);
  // Three places and three accepted adds. The refused ones in between must not use up a place, or
  // the third accepted add would already find the set full.
  const restext_setfont_handle s = set(3);
  EXPECT_EQ(add(s, {restext_script_default}), 1);
  EXPECT_EQ(add(s, {restext_script_default}), 0);          // repeated from the first font
  EXPECT_EQ(add(s, {100020, 100030, 100020}), 0);          // twice in its own list
  EXPECT_EQ(add(s, {100020, 100030}), 1);
  EXPECT_EQ(add(s, {100040, 100030}), 0);                  // 100030 in an earlier font
  EXPECT_EQ(add(s, {100041, 100190, 109999}), 1);          // codes off the mapped list are accepted
  EXPECT_EQ(add(s, {100050}), 0);                          // full
}

TEST_F(TextResource, ScriptCodesAccepted) {
  // The codes are tried in the second font, because the first one must carry the default script
  // and nothing else.
  for (int32_t code : {100010, 100650, 100042, 100071, 100073, 100361, 100364, 109999}) {
    const restext_setfont_handle s = set(2);
    ASSERT_EQ(add(s, {restext_script_default}), 1);
    EXPECT_EQ(add(s, {code}), 1) << code;
  }
  // Among them are direct neighbours of accepted codes: 100074 follows the accepted 100073, and
  // 100365 follows 100364.
  for (int32_t code : {0, 100000, 100002, 100011, 100043, 100070 + 4, 100360 + 5, 100660, 109998}) {
    const restext_setfont_handle s = set(2);
    ASSERT_EQ(add(s, {restext_script_default}), 1);
    EXPECT_EQ(add(s, {code}), 0) << code;
  }
  const restext_setfont_handle s = set(2);
  ASSERT_EQ(add(s, {restext_script_default}), 1);
  std::vector<int32_t> seventeen;
  // Makes 100010, 100020 and so on up to 100170, all different, so that the length of the list is
  // the reason for the refusal.
  for (int32_t i = 0; i < 17; ++i) seventeen.push_back(100010 + 10 * i);
  EXPECT_EQ(add(s, seventeen), 0);
  seventeen.pop_back();
  // Sixteen codes are accepted. This also shows that the refused list left nothing behind, as its
  // codes would now count as repeated.
  EXPECT_EQ(add(s, seventeen), 1);
}

TEST_F(TextResource, EveryPackIdAndHeightLimitsAccepted) {
  const std::vector<int32_t> ids = all_physical_fonts();
  // Guards the table above: a range mistyped there would otherwise silently test fewer ids.
  ASSERT_EQ(ids.size(), 91u);
  for (int32_t id : ids) EXPECT_EQ(add(set(1), {restext_script_default}, id), 1) << id;
  // 210100 and 212805 lie just outside the first and last id, and 210206 just past the end of a
  // family. 1120002 is the number that the layout uses for 211202 and is not accepted as an id
  // here.
  for (int32_t id : {210100, 210206, 210000, 212805, 1120002, 0}) {
    EXPECT_EQ(add(set(1), {restext_script_default}, id), 0) << id;
  }
  // Both limits belong to the range: 8.0 and 72.0 are accepted, a tenth beyond either is not.
  EXPECT_EQ(add(set(1), {restext_script_default}, dejavu_sans, 8.0), 1);
  EXPECT_EQ(add(set(1), {restext_script_default}, dejavu_sans, 72.0), 1);
  EXPECT_EQ(add(set(1), {restext_script_default}, dejavu_sans, 7.9), 0);
  EXPECT_EQ(add(set(1), {restext_script_default}, dejavu_sans, 72.1), 0);
  EXPECT_EQ(add(set(1), {restext_script_default}, dejavu_sans, 12.0, nullptr), 0);
  const int32_t one[] = {restext_script_default};
  // One set serves all the calls below. Its single place stays free through the refusals, so the
  // last call, with values at the ends of their ranges, can still succeed.
  const restext_setfont_handle s = set(1);
  EXPECT_EQ(restext_setfont_add(s, one, 1, dejavu_sans, 12.0, 101, 0, 0, 0, 0, 0, 100, &black), 0);
  EXPECT_EQ(restext_setfont_add(s, one, 1, dejavu_sans, 12.0, 0, -101, 0, 0, 0, 0, 100, &black), 0);
  EXPECT_EQ(restext_setfont_add(s, one, 1, dejavu_sans, 12.0, 0, 0, -1, 0, 0, 0, 100, &black), 0);
  EXPECT_EQ(restext_setfont_add(s, one, 1, dejavu_sans, 12.0, 0, 0, 0, 101, 0, 0, 100, &black), 0);
  EXPECT_EQ(restext_setfont_add(s, one, 1, dejavu_sans, 12.0, 0, 0, 0, 0, 0, 0, 101, &black), 0);
  EXPECT_EQ(restext_setfont_add(s, one, 1, dejavu_sans, 12.0, -100, 100, 100, -100, 1, 1, 0, &black), 1);
  // Not initialised, bad counts, dead handle.
  const restext_setfont_handle fresh = restext_setfont_object_create();
  sets_.push_back(fresh);
  EXPECT_EQ(add(fresh, {restext_script_default}), 0);
  EXPECT_EQ(restext_setfont_init(fresh, 0), 0);
  EXPECT_EQ(restext_setfont_init(fresh, 17), 0);
  EXPECT_EQ(restext_setfont_init(0, 1), 0);
}

TEST_F(TextResource, AddRefusesAnIncompleteSetAndBadValues) {
  const restext_setfont_handle short_set = set(2);
  ASSERT_EQ(add(short_set, {restext_script_default}), 1);
  const restext_setfont_handle ok = sans(12.0);
  const ustring u = text(U"abc");
  // Declared for one text. The good call near the end fills that place, which shows that none of
  // the refused adds had taken it.
  const restext_handle t = resource(100, 40, 1);
  EXPECT_EQ(restext_add(t, u, short_set, 300, 0, 400, 200), 0);
  EXPECT_EQ(restext_add(t, u, ok, 299, 0, 400, 200), 0);
  EXPECT_EQ(restext_add(t, u, ok, 300, 101, 400, 200), 0);
  EXPECT_EQ(restext_add(t, u, ok, 300, 0, 403, 200), 0);
  EXPECT_EQ(restext_add(t, u, ok, 300, 0, 400, 203), 0);
  EXPECT_EQ(restext_add(t, 0, ok, 300, 0, 400, 200), 0);
  EXPECT_EQ(restext_render(t, picture()), 0);  // short of its declared texts
  EXPECT_EQ(restext_add(t, u, ok, 300, 0, 400, 200), 1);
  EXPECT_EQ(restext_add(t, u, ok, 300, 0, 400, 200), 0);  // full
}

TEST_F(TextResource, InitChecksSizeOrientationAndCount) {
  const restext_handle t = restext_object_create();
  texts_.push_back(t);
  // The first two rows hold the largest and smallest accepted values, the others each break one of
  // them. The same object is used without a clear in between, so an init on an initialised object
  // is accepted here.
  const struct {
    int32_t w, h, orientation, count, expected;
  } cases[] = {{640, 480, 101, 16, 1}, {1, 1, 108, 1, 1},  {641, 10, 101, 1, 0}, {10, 481, 101, 1, 0},
               {0, 10, 101, 1, 0},     {10, 10, 100, 1, 0}, {10, 10, 109, 1, 0}, {10, 10, 101, 0, 0},
               {10, 10, 101, 17, 0}};
  for (const auto& c : cases) {
    const bmp_size size = {c.w, c.h};
    EXPECT_EQ(restext_init(t, &size, c.orientation, c.count), c.expected) << c.w << " " << c.h;
  }
  EXPECT_EQ(restext_init(t, nullptr, 101, 1), 0);
  EXPECT_EQ(restext_clear(t), 1);
  EXPECT_EQ(restext_render(t, picture()), 0);
}

TEST_F(TextResource, LogicalFontsCarryTheLayoutCodes) {
  // One logical font comes out for each script, not for each font: 1 + 3 + 2 scripts make the six
  // items, in the order in which they were added.
  const restext_setfont_handle s = set(3);
  ASSERT_EQ(add(s, {restext_script_default}, 210101, 9.0), 1);
  ASSERT_EQ(add(s, {100041, 100073, 100361}, 210201), 1);
  ASSERT_EQ(add(s, {100650, 100190}, 212233), 1);
  const uint32_t list = blist_object_create();
  ASSERT_EQ(restext_setfont_build_logical_fonts(s, list), 1);
  // The last digit of a code is its variant: 100041 is 4 and 1 and becomes 401, 100650 becomes
  // 6500. 100190 is accepted by the set but not mapped, so it becomes 9900.
  const int32_t scripts[] = {0, 401, 703, 3601, 6500, 9900};
  // The id without its leading 2 splits into family and member: 212233 gives 122 and 33, hence 122
  // * 10000 + 33 = 1220033. Scripts of one font share its number.
  const int32_t physical[] = {1010001, 1020001, 1020001, 1020001, 1220033, 1220033};
  ASSERT_EQ(blist_get_count(list), 6);
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t f = blist_get_item(list, i);
    EXPECT_EQ(libicuext_logicalfont_get_uniscript(f), scripts[i]) << i;
    EXPECT_EQ(libicuext_logicalfont_get_physical_font(f), physical[i]) << i;
    libicuext_font_properties p{};
    ASSERT_EQ(libicuext_logicalfont_get_font_properties(f, &p), 1);
    EXPECT_EQ(p.dpi, 192);
    // 192 dots per inch over 72 points per inch is 8 / 3 pixels per point.
    EXPECT_EQ(p.scale_x, 8.0f / 3.0f);
    EXPECT_EQ(p.size, i == 0 ? 9.0f : 12.0f);
  }
  // Destroys the logical fonts and empties the list, but the list object itself remains and has to
  // be destroyed separately.
  restext_destroy_logical_fonts(list);
  EXPECT_EQ(blist_get_count(list), 0);
  blist_object_destroy(list);
  // The mapping table, every mapped code.
  for (int32_t n = 1; n <= 18; ++n) EXPECT_EQ(restext_layout_script(100000 + 10 * n), 100 * n);
  // 19 is left out between the two loops, since 100190 has no mapping and answers 9900.
  for (int32_t n = 20; n <= 35; ++n) EXPECT_EQ(restext_layout_script(100000 + 10 * n), 100 * n);
  for (int32_t n : {37, 43, 45, 52, 53, 54, 57, 64, 65}) EXPECT_EQ(restext_layout_script(100000 + 10 * n), 100 * n);
  for (int32_t code : {100190, 100360, 100380, 100440, 100630, 109999}) EXPECT_EQ(restext_layout_script(code), 9900);
  EXPECT_EQ(restext_layout_script(100042), 402);
  EXPECT_EQ(restext_layout_script(100071), 701);
  EXPECT_EQ(restext_layout_script(100364), 3604);
  EXPECT_EQ(restext_layout_physical_font(210101), 1010001);
  // The mapping does not refuse an id: 210100, which a font set would not accept, gives the same
  // answer as 210101.
  EXPECT_EQ(restext_layout_physical_font(210100), 1010001);
  EXPECT_EQ(restext_layout_physical_font(211202), 1120002);
  // Orientations 101..108 become 1..8; anything the mapping does not know, such as 100, gives 0.
  for (int32_t o = 101; o <= 108; ++o) EXPECT_EQ(restext_layout_orientation(o), o - 100);
  EXPECT_EQ(restext_layout_orientation(100), 0);
}

TEST_F(TextResource, PreparationCollapsesWhiteSpace) {
  const ustring work = text(U"");
  // Runs of white space shrink to one space. With join 200 a text of nothing but white space, and
  // even an empty one, still leaves one space; with 201 and 202 such a text becomes empty, and 201
  // also drops the spaces at both ends.
  const struct {
    std::u32string in;
    int32_t join;
    std::u32string out;
  } cases[] = {{U"a  b\t\tc", 200, U"a b c"},   {U"\t\r\n \n", 201, U""},  {U"\t\r\n \n", 202, U""},
               {U"\t\r\n \n", 200, U" "},       {U"", 200, U" "},          {U" x\r\ny ", 201, U"x y"}};
  for (const auto& c : cases) {
    // The same work string is used for all cases, so each preparation must replace what the one
    // before left in it.
    ASSERT_EQ(restext_prepare_text(work, text(c.in), c.join), 1);
    EXPECT_EQ(characters(work), c.out);
  }
}

TEST_F(TextResource, CentredWordHasEqualFreeSpaceOnBothSides) {
  const restext_setfont_handle s = sans(12.0);
  const int32_t aligns[] = {restext_talign_center, restext_talign_begin, restext_talign_end};
  const char* names[] = {"welcome_center", "welcome_begin", "welcome_end"};
  for (int k = 0; k < 3; ++k) {
    const restext_handle t = resource(400, 60, 1);
    ASSERT_EQ(restext_add(t, text(U"Welcome"), s, aligns[k], 0, 400, 200), 1);
    const ink i = ink_of(render(t, names[k]));
    ASSERT_EQ(i.width, 400);
    ASSERT_EQ(i.height, 60);
    // Without ink the bounds are -1, and the check for the text at the beginning would pass on an
    // empty picture.
    ASSERT_GE(i.left, 0) << names[k];
    EXPECT_GT(i.right - i.left, 100);
    if (aligns[k] == restext_talign_center) {
      // The last column is 399, so 399 - right is the free space on the right. One pixel of
      // difference is allowed because an odd remainder cannot be halved.
      EXPECT_LE(std::abs(i.left - (399 - i.right)), 1);
    }
    if (aligns[k] == restext_talign_begin) {
      EXPECT_LE(i.left, 1);
    }
    if (aligns[k] == restext_talign_end) {
      EXPECT_GE(i.right, 398);
    }
  }
}

// 9 points at 192 dots per inch are 9 * 192 / 72 = 24 pixels per em. The expected height comes
// from FreeType itself, which renders the same letter of the same font at that size. An H stands
// on the baseline and has nothing below it, so the height of its bitmap is the height of the
// capitals.
TEST_F(TextResource, NinePointCapitalHasTheCapHeightAt24PixelsPerEm) {
  const restext_handle t = resource(200, 60, 1);
  ASSERT_EQ(restext_add(t, text(U"H"), sans(9.0), restext_talign_begin, 0, 400, 200), 1);
  const ink i = ink_of(render(t, "capital_9pt"));
  ASSERT_GE(i.top, 0);
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, libftext_test::dejavu_sans_file, 0, &face), 0);
  // A width of 0 means the same as the height.
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 24), 0);
  ASSERT_EQ(FT_Load_Char(face, 'H', FT_LOAD_RENDER), 0);
  const int32_t cap = static_cast<int32_t>(face->glyph->bitmap.rows);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  EXPECT_NEAR(i.bottom - i.top + 1, cap, 1);
}

TEST_F(TextResource, TwoTextsWithTwoFontSets) {
  const restext_handle t = resource(300, 120, 2);
  // The larger text first: a paragraph advances the baseline by its own line pitch.
  ASSERT_EQ(restext_add(t, text(U"Blue"), sans(20.0, {0, 0, 255}), restext_talign_begin, 0, 400, 200), 1);
  ASSERT_EQ(restext_add(t, text(U"Red"), sans(12.0, {255, 0, 0}), restext_talign_begin, 0, 400, 200), 1);
  const bmp_handle b = render(t, "two_sets");
  bmp_size size{};
  uint32_t n = 0;
  uint8_t* p[4] = {};
  ASSERT_EQ(bmp_rgba_get_data(b, &size, &n, &p[0], &p[1], &p[2], &p[3]), 1);
  // Rows of blue ink come before rows of red ink, and the blue ones are taller.
  int32_t red_top = -1, red_bottom = -1, blue_top = -1, blue_bottom = -1;
  for (uint32_t k = 0; k < n; ++k) {
    // Faint edge pixels are skipped, so that the rows are measured on the solid part of the
    // letters.
    if (p[3][k] < 128) continue;
    const int32_t y = static_cast<int32_t>(k) / size.width;
    // Channel 0 is red and channel 2 is blue; the pure colours tell which of the two texts a pixel
    // belongs to.
    if (p[0][k] == 255 && p[2][k] == 0) {
      if (red_top < 0) red_top = y;
      red_bottom = y;
    } else if (p[2][k] == 255 && p[0][k] == 0) {
      if (blue_top < 0) blue_top = y;
      blue_bottom = y;
    }
  }
  ASSERT_GE(red_top, 0);
  ASSERT_GE(blue_top, 0);
  // The lowest blue row lies above the highest red one, so the second text starts below the first
  // and does not overlap it.
  EXPECT_LT(blue_bottom, red_top);
  EXPECT_GT(blue_bottom - blue_top, red_bottom - red_top);
}

TEST_F(TextResource, WhiteSpaceOnlyTextsLayOutNothing) {
  const restext_handle t = resource(100, 40, 3);
  const restext_setfont_handle s = sans(12.0);
  // The three texts take the codes 200, 201 and 202 in turn. The first keeps a single space after
  // preparation, the others become empty; none of them may leave ink, and the render still has to
  // succeed.
  ASSERT_EQ(restext_add(t, text(U"\t\n"), s, restext_talign_begin, 0, 400, 200), 1);
  ASSERT_EQ(restext_add(t, text(U"\r\n"), s, restext_talign_begin, 0, 400, 201), 1);
  ASSERT_EQ(restext_add(t, text(U""), s, restext_talign_begin, 0, 400, 202), 1);
  EXPECT_LT(ink_of(render(t, "white_space")).left, 0);
  // A cleared resource takes new texts; its strings were kept.
  ASSERT_EQ(restext_clear(t), 1);
  EXPECT_EQ(restext_render(t, picture()), 0);
}

TEST_F(TextResource, EveryOrientationRenders) {
  const restext_setfont_handle s = sans(10.0);
  for (int32_t o = 101; o <= 108; ++o) {
    // A square picture, so that its shape favours neither direction.
    const restext_handle t = resource(160, 160, 1, o);
    ASSERT_EQ(restext_add(t, text(U"Text"), s, restext_talign_begin, 0, 400, 200), 1);
    const ink i = ink_of(render(t, "orientation_" + std::to_string(o)));
    EXPECT_GE(i.left, 0) << o;
    // 101..104 run along the rows, 105..108 along the columns. The word is longer than it is high,
    // so the longer side of its ink shows the direction.
    const bool vertical = o >= 105;
    EXPECT_EQ(i.bottom - i.top > i.right - i.left, vertical) << o;
  }
}

TEST_F(TextResource, DeadHandlesFail) {
  EXPECT_EQ(restext_object_is(0), 0);
  EXPECT_EQ(restext_setfont_object_is(0), 0);
  const restext_handle u = resource(10, 10, 1);
  // Created directly and not through resource(), because the test destroys it itself and TearDown
  // should not get the dead handle.
  const restext_handle t = restext_object_create();
  ASSERT_NE(t, 0u);
  EXPECT_EQ(restext_object_destroy(t), 1);
  EXPECT_EQ(restext_object_destroy(t), 0);
  EXPECT_EQ(restext_clear(t), 0);
  const restext_setfont_handle s = sans(12.0);
  const restext_setfont_handle dead = restext_setfont_object_create();
  ASSERT_EQ(restext_setfont_object_destroy(dead), 1);
  // A live text with a dead font set is refused, and so is a dead text with a live set in the next
  // line: both handles are checked.
  EXPECT_EQ(restext_add(u, text(U"x"), dead, 300, 0, 400, 200), 0);
  EXPECT_EQ(restext_add(t, text(U"x"), s, 300, 0, 400, 200), 0);
  EXPECT_EQ(restext_render(u, 0), 0);
}

TEST_F(TextResource, EveryFailedAllocationOfARenderFreesWhatWasMade) {
  // Two texts with two fonts each: every allocation of the render fails in turn, and every heap
  // block comes back whatever the outcome.
  const restext_setfont_handle s = set(2);
  ASSERT_EQ(add(s, {restext_script_default}), 1);
  ASSERT_EQ(add(s, {100020, 100030}, 211201), 1);
  const restext_handle t = resource(120, 80, 2);
  ASSERT_EQ(restext_add(t, text(U"ab \u03B1\u03B2"), s, restext_talign_begin, 0, 400, 200), 1);
  ASSERT_EQ(restext_add(t, text(U"cd"), s, restext_talign_center, 0, 400, 201), 1);
  const bmp_handle warm = picture();
  // The first render fills caches that outlive it. Without it those blocks would look like leaks
  // in the comparison of the first rounds.
  ASSERT_EQ(restext_render(t, warm), 1);  // the font tables are cached now
  uint32_t n = 0;
  for (; n < 4000; ++n) {
    // Counted before the bitmap is created and compared after it is destroyed, so both counts are
    // taken in the same situation.
    const uint64_t before = heap_blocks_in_use();
    const bmp_handle b = bmp_rgba_object_create();
    // Round n lets a later allocation fail than the round before. The first round in which none
    // fails has passed the render's last allocation, and the loop ends there.
    callmem_fail_allocations(n, 0);
    const int32_t result = restext_render(t, b);
    // Asked before the disarm, while the count still belongs to this render.
    const bool failed_one = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    bmp_rgba_object_destroy(b);
    EXPECT_EQ(heap_blocks_in_use(), before) << "allocation " << n;
    // When an allocation did fail, the render's answer is not judged, just the heap. When none
    // failed, the render must have succeeded.
    if (!failed_one) {
      EXPECT_EQ(result, 1);
      break;
    }
  }
  // Shows that the loop ended through the break and not by running out of rounds.
  EXPECT_LT(n, 4000u);
}

}  // namespace
