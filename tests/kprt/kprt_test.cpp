// The exports' shared frame inside the library: id translations both ways, manager codes into
// result codes, texts and pictures into the interface records.
#include "kprt/kprt-internal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "callout/callout.h"
#include "decpng/decpng.h"
#include "mstream/mstream.h"
#include "nlist/nlist.h"
#include "support/manager_gui.h"
#include "support/run_folders.h"
#include "support/temporary_folder.h"
#include "support/units_fixture.h"

namespace {

// ---- Ids ------------------------------------------------------------------------------------------

TEST(KprtIds, EveryEventIdBothWays) {
  // Collects the manager ids handed out. A failed insert means two API ids share one manager id,
  // which the way back could not tell apart.
  std::set<uint32_t> manager_ids;
  for (int32_t api = 1101001; api <= 1101044; ++api) {
    const uint32_t manager = internal_kprt_event_id_to_manager(api);
    // Two API events have no manager counterpart and must translate to none. They are skipped
    // before the set is filled, so the loop counts 44 - 2 = 42 ids.
    if (api == 1101039 || api == 1101040) {
      EXPECT_EQ(manager, mankprt_event_none) << api;
      continue;
    }
    EXPECT_NE(manager, mankprt_event_none) << api;
    EXPECT_TRUE(manager_ids.insert(manager).second) << api;
    EXPECT_EQ(internal_kprt_event_id_to_api(manager), api);
  }
  EXPECT_EQ(manager_ids.size(), 42u);
  // The round trip above would still hold if both directions had the same two ids swapped, so
  // fixed pairs pin the numbering. The two sides are not numbered alike: API 1101024 is manager
  // 1101025, while API 1101025 goes back to manager 1101012.
  EXPECT_EQ(internal_kprt_event_id_to_manager(1101012), 1101013u);
  EXPECT_EQ(internal_kprt_event_id_to_manager(1101024), 1101025u);
  EXPECT_EQ(internal_kprt_event_id_to_manager(1101025), 1101012u);
  EXPECT_EQ(internal_kprt_event_id_to_manager(1101041), 1101042u);
  EXPECT_EQ(internal_kprt_event_id_to_manager(1101042), 1101039u);
  for (const int32_t outside : {0, 1101000, 1101045, -1}) {
    EXPECT_EQ(internal_kprt_event_id_to_manager(outside), mankprt_event_none);
  }
  // The gaps on the manager side are not the gaps on the API side: 1101040 is unused here but also
  // has no manager event as an API id, whereas 1101041 is unused here and valid there.
  for (const uint32_t unused : {1101040u, 1101041u, 1101045u, 0u}) {
    EXPECT_EQ(internal_kprt_event_id_to_api(unused), KPRT_EVENT_NONE);
  }
}

// Works like the event test, with a range check added: every translated id must lie between
// 2201001 and the manager's last command. Of the 65 API ids, 4 + 6 have no manager command, which
// leaves 55.
TEST(KprtIds, EveryCommandIdBothWays) {
  std::set<uint32_t> manager_ids;
  for (int32_t api = 2201001; api <= 2201065; ++api) {
    const uint32_t manager = internal_kprt_command_id_to_manager(api);
    const bool unused = (api >= 2201037 && api <= 2201040) || (api >= 2201048 && api <= 2201053);
    if (unused) {
      EXPECT_EQ(manager, mankprt_command_none) << api;
      continue;
    }
    EXPECT_GE(manager, 2201001u) << api;
    EXPECT_LE(manager, mankprt_command_last) << api;
    EXPECT_TRUE(manager_ids.insert(manager).second) << api;
    EXPECT_EQ(internal_kprt_command_id_to_api(manager), api);
  }
  EXPECT_EQ(manager_ids.size(), 55u);
  // Pairs of manager id and expected API id. They fix the numbering that the round trip alone
  // cannot prove. Those with 2201000 on the right are manager ids without an API command, and
  // 2201000 lies just below the first real id.
  const std::pair<uint32_t, int32_t> samples[] = {
      {2201013, 2201022}, {2201017, 2201013}, {2201025, 2201021}, {2201052, 2201058},
      {2201061, 2201064}, {2201062, 2201065}, {2201063, 2201063}, {2201001, 2201001},
      {2201037, 2201000}, {2201040, 2201000}, {2201053, 2201000}, {2201056, 2201000},
      {2201064, 2201000}, {2201000, 2201000}};
  for (const auto& [manager, api] : samples) {
    EXPECT_EQ(internal_kprt_command_id_to_api(manager), api) << manager;
  }
  // One past the last API command, so the upper bound of the lookup is tested as well.
  EXPECT_EQ(internal_kprt_command_id_to_manager(2201066), mankprt_command_none);
}

// ---- Manager codes into result codes ----------------------------------------------------------------

std::vector<std::string> captured;
// Receives the trace text piece by piece. A message may come in more than one call, so each piece
// is kept as its own entry and the test joins them.
void capture(const char* text, int32_t, void*) { captured.emplace_back(text); }

// A manager code is looked up in the table first, then read as an offset from the base. Whatever
// fits neither gives the caller's fallback number, here 102, and leaves a trace naming the code.
TEST(KprtCodes, ChecksCausesLocalFailuresAndUnknownCodes) {
  static constexpr kprt_code_entry table[] = {{2002002, 5}, {2002004, 7}};
  constexpr uint32_t base = 2002005;
  struct code_case {
    uint32_t manager;
    int32_t nnn;
    bool traced;
  };
  // The offsets 201 and 999 pass and 200 and 1000 do not, so these cases mark both ends of the
  // accepted range. For example 2002005 + 538 gives 538 without a trace. Code 0 lies below the
  // base and must end in the fallback too, although the codes are unsigned.
  const code_case cases[] = {
      {2002002, 5, false},   {2002004, 7, false},   {base + 201, 201, false},
      {base + 301, 301, false}, {base + 538, 538, false}, {base + 999, 999, false},
      {base + 200, 102, true}, {base + 1000, 102, true}, {0, 102, true},
  };
  // The capture is global to the callout unit, so it is taken off again after the loop. Otherwise
  // later tests would go on filling the vector.
  callout_set_capture(capture, nullptr);
  for (const code_case& c : cases) {
    captured.clear();
    EXPECT_EQ(internal_kprt_translate_code(c.manager, base, table, 2, 102), c.nnn) << c.manager;
    // Joins at most the first two pieces. An empty string stands for no trace at all, which is
    // what the untraced cases expect.
    const std::string joined = captured.empty() ? "" : captured[0] + (captured.size() > 1 ? captured[1] : "");
    EXPECT_EQ(joined, c.traced ? "SHOULD NEVER OCCUR !! Unexpected failure code: " + std::to_string(c.manager)
                               : "")
        << c.manager;
  }
  callout_set_capture(nullptr, nullptr);
  // The decimal layout is three digits, one digit, two digits and three digits, with the last two
  // parts padded by zeros: 201, 1, 1, 10 becomes 201 1 01 010.
  EXPECT_EQ(internal_kprt_code(201, 1, 1, 10), 201101010);
  EXPECT_EQ(internal_kprt_code(404, 2, 9, 101), 404209101);
}

// ---- Texts and pictures ----------------------------------------------------------------------------

// The run event of tests/support at a 640x480 screen, with the picture formats and encoding given.
mankprt_gui_information gui_with(int32_t picture_format, int32_t representation_format,
                                 int32_t encoding) {
  // Only the first screen, the two formats and the encoding are set here; the other fields stay as
  // the support function filled them.
  mankprt_gui_information g = manager_run_gui(encoding);
  g.screens[0] = {640, 480, 0, 1000};
  g.picture_format = picture_format;
  g.representation_format = representation_format;
  return g;
}

// Fixture that owns the managers and the one memory pool of a test. Converted texts and pictures
// point into that pool, so they stay readable until TearDown, even after the manager that made
// them has been dropped.
class Conversions : public UnitsUpTo<unit_index_mankprt> {
 protected:
  run_folders folders_;
  void SetUp() override {
    // The units start before the folders are set up, and TearDown goes the opposite way: managers,
    // pool, folders, then the units that all of these rely on.
    UnitsUpTo::SetUp();
    folders_.set_up();
  }
  void TearDown() override {
    for (const mankprt manager : managers_) mankprt_object_destroy(manager);
    if (pool_ != 0) ctxlib_mempool_destroy(pool_);
    folders_.release();
    UnitsUpTo::TearDown();
  }

  // A started manager whose run event kept the formats and the encoding; with none, the manager
  // keeps no GUI information at all.
  mankprt manager_with(const mankprt_gui_information* g) {
    const mankprt manager = mankprt_object_create();
    EXPECT_NE(manager, 0u);
    // Registered before the start calls, so TearDown destroys the manager even when one of the
    // following expectations fails. They are EXPECT and not ASSERT because an ASSERT cannot be
    // used in a function that returns a value.
    managers_.push_back(manager);
    uint32_t code = 0;
    EXPECT_EQ(mankprt_init(manager), 1);
    EXPECT_EQ(mankprt_controller_start(manager, &code), 1);
    if (g != nullptr) {
      // The run report belongs inside a cycle, so the cycle is entered first.
      EXPECT_EQ(mankprt_controller_sync_enter(manager, -1, &code), 1);
      EXPECT_EQ(mankprt_controller_event_run_report(manager, g, &code), 1) << code;
    }
    return manager;
  }

  // Ends a manager before the test does: a manager holds its 16 site models, whose objects count
  // against the classes' limits.
  void drop(mankprt manager) {
    EXPECT_EQ(mankprt_object_destroy(manager), 1);
    // Taken off the list as well, or TearDown would destroy the same handle a second time.
    std::erase(managers_, manager);
  }

  // Creates the pool at the first call and returns the same one afterwards; 0 means not created
  // yet, which TearDown checks too.
  ctxlib_mempool pool() {
    if (pool_ == 0) {
      EXPECT_EQ(ctxlib_mempool_create(&pool_), 1);
    }
    return pool_;
  }

  // Total of unfreed bytes as the pool library reports it. It is meaningful only as a comparison
  // before and after a call, to show that the call took no memory.
  static uint32_t unfreed_bytes() {
    uint32_t pools = 0, bytes = 0;
    ctxlib_mempool_get_unfreed_info(&pools, &bytes);
    return bytes;
  }

  std::vector<mankprt> managers_;
  ctxlib_mempool pool_ = 0;
};

// Copies the bytes out so that they can be compared by value. Size 0 with a null pointer gives an
// empty vector.
std::vector<uint8_t> bytes_of(const void* pointer, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(pointer);
  return std::vector<uint8_t>(p, p + size);
}

TEST_F(Conversions, TextsGoOutInTheKeptEncoding) {
  const ustring text = ustring_object_create();
  // One code point each for one, three and four bytes in UTF-8. The last also needs a surrogate
  // pair in UTF-16: 0x1f600 - 0x10000 = 0xf600, which splits into 0xd83d and 0xde00.
  const uint32_t points[] = {0x41, 0x20ac, 0x1f600};
  // The 3 counts code points, not bytes. The cast is needed because the record holds a pointer to
  // non-const data.
  const buffer_record buffer{3, const_cast<uint32_t*>(points)};
  ASSERT_EQ(ustring_load_from_buffer(text, &buffer, 0), 1);
  struct encoding_case {
    int32_t encoding;
    std::vector<uint8_t> bytes;
  };
  // UTF-8 goes out without a byte order mark, 1 + 3 + 4 = 8 bytes. Both UTF-16 forms start with
  // their mark, 2 + 2 + 2 + 4 = 10 bytes.
  const encoding_case cases[] = {
      {mankprt_encoding_utf8, {0x41, 0xe2, 0x82, 0xac, 0xf0, 0x9f, 0x98, 0x80}},
      {mankprt_encoding_utf16le, {0xff, 0xfe, 0x41, 0x00, 0xac, 0x20, 0x3d, 0xd8, 0x00, 0xde}},
      {mankprt_encoding_utf16be, {0xfe, 0xff, 0x00, 0x41, 0x20, 0xac, 0xd8, 0x3d, 0xde, 0x00}},
  };
  for (const encoding_case& c : cases) {
    const mankprt_gui_information g = gui_with(mankprt_bitmap_raw_last, mankprt_bitmap_raw_last, c.encoding);
    const mankprt manager = manager_with(&g);
    kprt_text_argument out{};
    ASSERT_EQ(internal_kprt_text_argument_from_ustring(manager, &out, text, pool()), 1);
    EXPECT_EQ(bytes_of(out.pointer, out.size), c.bytes);
  }
  // An empty text is {0, null} and takes no block.
  const ustring empty = ustring_object_create();
  // The loop above has already created the pool, so its creation cannot disturb this count.
  const uint32_t before = unfreed_bytes();
  // Filled with values that are neither zero nor null, so the checks below prove that the call
  // overwrites both fields.
  kprt_text_argument out{5, points};
  EXPECT_EQ(internal_kprt_text_argument_from_ustring(managers_[0], &out, empty, pool()), 1);
  EXPECT_EQ(out.size, 0u);
  EXPECT_EQ(out.pointer, nullptr);
  EXPECT_EQ(unfreed_bytes(), before);
  // A missing text object is a failure, unlike an empty one.
  EXPECT_EQ(internal_kprt_text_argument_from_ustring(managers_[0], &out, 0, pool()), 0);
  ustring_object_destroy(empty);
  ustring_object_destroy(text);
}

TEST_F(Conversions, TextsComeInDecodedStrictly) {
  const mankprt_gui_information utf8_gui = gui_with(mankprt_bitmap_raw_last, mankprt_bitmap_raw_last,
                                                    mankprt_encoding_utf8);
  const mankprt_gui_information be_gui = gui_with(mankprt_bitmap_raw_last, mankprt_bitmap_raw_last,
                                                  mankprt_encoding_utf16be);
  const mankprt utf8 = manager_with(&utf8_gui);
  const mankprt utf16 = manager_with(&be_gui);
  struct in_case {
    mankprt manager;
    std::vector<uint8_t> bytes;
    bool ok;
    std::vector<int32_t> points;
  };
  // A leading mark is dropped and does not count as a code point. The refused inputs are 0xc3
  // followed by 0x28, which is no continuation byte, and a single byte, which is half a UTF-16
  // unit.
  const in_case cases[] = {
      {utf8, {0xef, 0xbb, 0xbf, 0x41, 0xe2, 0x82, 0xac}, true, {0x41, 0x20ac}},
      {utf8, {0x41, 0xc3, 0x28}, false, {}},
      {utf8, {0xf0, 0x9f, 0x98, 0x80}, true, {0x1f600}},
      // Big-endian chosen, no mark: read little-endian.
      {utf16, {0x41, 0x00, 0x3d, 0xd8, 0x00, 0xde}, true, {0x41, 0x1f600}},
      {utf16, {0xfe, 0xff, 0x00, 0x41}, true, {0x41}},
      {utf16, {0x41}, false, {}},
  };
  for (const in_case& c : cases) {
    const kprt_text_argument text{static_cast<uint32_t>(c.bytes.size()), c.bytes.data()};
    const uint32_t list = nlist_int32_object_create();
    EXPECT_EQ(internal_kprt_nlist_from_text_argument(c.manager, list, &text), c.ok ? 1 : 0);
    // After a refusal only the return value is checked; what the list or the text then holds is
    // left open.
    if (c.ok) {
      std::vector<int32_t> points(static_cast<size_t>(nlist_int32_get_count(list)));
      for (uint32_t i = 0; i < points.size(); ++i) nlist_int32_get_item(list, i, &points[i]);
      EXPECT_EQ(points, c.points);
    }
    nlist_int32_object_destroy(list);
    const ustring out = ustring_object_create();
    EXPECT_EQ(internal_kprt_ustring_from_text_argument(c.manager, out, &text), c.ok ? 1 : 0);
    if (c.ok) {
      // The length counts code points, not units: 0x41 with 0x1f600 takes three UTF-16 units but
      // has length 2.
      EXPECT_EQ(ustring_length(out), static_cast<int32_t>(c.points.size()));
    }
    ustring_object_destroy(out);
  }
  // Size or pointer 0: the empty text, not decoded.
  const uint8_t bad[] = {0xff};
  // The byte 0xff can never occur in UTF-8, so success here shows that a size of 0 keeps the data
  // from being decoded.
  const kprt_text_argument none{0, bad};
  const kprt_text_argument null_pointer{3, nullptr};
  const uint32_t list = nlist_int32_object_create();
  EXPECT_EQ(internal_kprt_nlist_from_text_argument(utf8, list, &none), 1);
  EXPECT_EQ(internal_kprt_nlist_from_text_argument(utf8, list, &null_pointer), 1);
  EXPECT_EQ(nlist_int32_get_count(list), 0);
  // Without the argument record itself the call fails; only a record with a zero size or a null
  // pointer counts as the empty text.
  EXPECT_EQ(internal_kprt_nlist_from_text_argument(utf8, list, nullptr), 0);
  nlist_int32_object_destroy(list);
}

// A 2 x 1 picture: (200, 100, 50, 128) then a transparent black pixel.
bmp_handle two_pixels() {
  // The caller owns the returned bitmap and must destroy it. Each channel has its own plane, so
  // index 0 in all four is the first pixel, and the second keeps the fill from the init.
  const bmp_handle bitmap = bmp_rgba_object_create();
  const bmp_size size{2, 1};
  const bmp_color black{0, 0, 0};
  EXPECT_EQ(bmp_rgba_init(bitmap, &size, 1, &black, 0), 1);
  uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
  EXPECT_EQ(bmp_rgba_get_data(bitmap, nullptr, nullptr, &r, &g, &b, &a), 1);
  r[0] = 200;
  g[0] = 100;
  b[0] = 50;
  a[0] = 128;
  return bitmap;
}

TEST_F(Conversions, PicturesInTheEightRawOrders) {
  const bmp_handle bitmap = two_pixels();
  struct raw_case {
    int32_t format;
    std::vector<uint8_t> first;
  };
  // The first four formats are RGBA, ABGR, ARGB and BGRA with plain colours. The last four repeat
  // these orders with the colours multiplied by alpha: 200 * 128 / 255 is about 100, 100 becomes
  // 50 and 50 becomes 25.
  const raw_case cases[] = {
      {3003003, {200, 100, 50, 128}}, {3003004, {128, 50, 100, 200}},
      {3003005, {128, 200, 100, 50}}, {3003006, {50, 100, 200, 128}},
      {3003007, {100, 50, 25, 128}},  {3003008, {128, 25, 50, 100}},
      {3003009, {128, 100, 50, 25}},  {3003010, {25, 50, 100, 128}},
  };
  for (const raw_case& c : cases) {
    // The picture format for pictures, the other one for representations.
    const mankprt_gui_information g = gui_with(c.format, mankprt_bitmap_png, mankprt_encoding_utf8);
    const mankprt manager = manager_with(&g);
    kprt_bitmap_argument out{};
    ASSERT_EQ(internal_kprt_bitmap_argument_from_bmp(manager, &out, bitmap, 0, pool()), 1);
    EXPECT_EQ(out.width, 2);
    EXPECT_EQ(out.height, 1);
    std::vector<uint8_t> expected = c.first;
    // The transparent black pixel is four zeros in every order, so only the first pixel tells the
    // formats apart. It also fixes the size at 2 * 1 * 4 = 8 bytes.
    expected.insert(expected.end(), {0, 0, 0, 0});
    EXPECT_EQ(bytes_of(out.pointer, out.size), expected) << c.format;
    // The formats trade places and the flag changes from 0 to 1. With PNG in the other field,
    // reading the wrong one would give different bytes.
    const mankprt_gui_information h = gui_with(mankprt_bitmap_png, c.format, mankprt_encoding_utf8);
    const mankprt swapped = manager_with(&h);
    ASSERT_EQ(internal_kprt_bitmap_argument_from_bmp(swapped, &out, bitmap, 1, pool()), 1);
    EXPECT_EQ(bytes_of(out.pointer, out.size), expected) << c.format;
    // Without these drops the eight cases would keep 16 managers alive at once, each with its 16
    // site models.
    drop(manager);
    drop(swapped);
  }
  bmp_rgba_object_destroy(bitmap);
}

TEST_F(Conversions, PicturesAsPngAndTiffFilesOrSizeOnly) {
  const bmp_handle bitmap = two_pixels();
  const mankprt_gui_information g = gui_with(mankprt_bitmap_png, mankprt_bitmap_tiff, mankprt_encoding_utf8);
  const mankprt manager = manager_with(&g);

  kprt_bitmap_argument png{};
  ASSERT_EQ(internal_kprt_bitmap_argument_from_bmp(manager, &png, bitmap, 0, pool()), 1);
  const mstream_handle stream = mstream_object_create();
  const buffer_record file{png.size, const_cast<void*>(png.pointer)};
  ASSERT_EQ(mstream_write_from_buffer(stream, &file), 1);
  const bmp_handle back = bmp_rgba_object_create();
  const bmp_size largest{2048, 2048};
  int32_t status = 0;
  ASSERT_EQ(decpng_to_rgba(back, stream, &largest, &status), 1) << status;
  // PNG is lossless, so decoding must restore the half-transparent pixel with its original
  // colours, not blended or multiplied by alpha.
  EXPECT_EQ(bmp_rgba_same_content(back, bitmap), 1);
  bmp_rgba_object_destroy(back);
  mstream_object_destroy(stream);

  kprt_bitmap_argument tiff{};
  ASSERT_EQ(internal_kprt_bitmap_argument_from_bmp(manager, &tiff, bitmap, 1, pool()), 1);
  // 164 bytes come before the pixels, then three bytes for each of the two pixels, 170 in all.
  // There is no alpha byte because the picture is blended onto a background.
  EXPECT_EQ(tiff.size, 164u + 3 * 2);
  const temporary_folder folder("kprt");
  const std::string path = folder.file("bitmap.tif");
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before tiffinfo opens it.
  std::ofstream(path, std::ios::binary)
      .write(static_cast<const char*>(tiff.pointer), static_cast<std::streamsize>(tiff.size));
  // An independent reader checks the file. Its error output is merged into the pipe so that a
  // failure message shows it. The test needs the tiffinfo program on the machine.
  FILE* pipe = popen(("tiffinfo '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[512];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  const int exit_status = pclose(pipe);
  // pclose returns a wait status, not the plain exit code, so it has to be taken apart before it
  // is compared with 0.
  EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0) << output;
  EXPECT_NE(output.find("Image Width: 2 Image Length: 1"), std::string::npos) << output;
  // The first pixel over the white cell of the checkerboard: 200 a + 255 (1 - a), a = 128 / 255.
  const auto* pixels = static_cast<const uint8_t*>(tiff.pointer) + 164;
  // 200 * 128 / 255 + 255 * 127 / 255 is about 227.4; the tolerance of 1 leaves room for rounding.
  EXPECT_NEAR(pixels[0], 227, 1);
  EXPECT_EQ(pixels[3], 255);  // the transparent pixel shows the white cell

  // A manager that kept no GUI information: the size only.
  const mankprt bare = manager_with(nullptr);
  const uint32_t before = unfreed_bytes();
  kprt_bitmap_argument none{};
  // Having no format to write is not an error: the call succeeds, reports the dimensions and takes
  // nothing from the pool.
  ASSERT_EQ(internal_kprt_bitmap_argument_from_bmp(bare, &none, bitmap, 0, pool()), 1);
  EXPECT_EQ(none.width, 2);
  EXPECT_EQ(none.height, 1);
  EXPECT_EQ(none.size, 0u);
  EXPECT_EQ(none.pointer, nullptr);
  EXPECT_EQ(unfreed_bytes(), before);
  bmp_rgba_object_destroy(bitmap);
}

}  // namespace
