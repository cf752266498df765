// The address picture: the network-name and font tables, the sizes at the seven zooms in both width
// modes, the colours and the placement of the cropped text. A picture of "kestrin*demo" is written
// into the test output folder for a person to look at, and pinned by a hash of its pixels (with the
// FreeType and HarfBuzz of Debian 12).
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "genknsl/genknsl_fixture.h"
#include "makepng/makepng.h"
#include "mstream/mstream.h"

namespace {

using genknsl_test::TaskTest;
namespace fs = std::filesystem;

class AddressPicture : public TaskTest {
 protected:
  // Sets the address and its preferred form, then runs the four steps; the last outcome.
  genknsl_step_outcome draw(const std::string& address, uint32_t zoom, uint32_t mode) {
    // Tests draw several times on one task, so the parts are rebuilt each time and nothing from
    // the previous picture carries over. The address is parsed again below for the same reason.
    genknsl_task_destroy_parts(&task_);
    EXPECT_EQ(genknsl_task_create_parts(&task_), 1);
    task_.ui_texts = uit_;
    task_.zoom = zoom;
    task_.width_mode = mode;
    EXPECT_EQ(set_address(address), 1) << address;
    const auto points = code_points_of_utf8(address);
    // The size counts code points, not bytes. The record only borrows the vector's storage, so
    // points must outlive the load.
    const buffer_record buffer{static_cast<uint32_t>(points.size()),
                               const_cast<uint32_t*>(points.data())};
    EXPECT_EQ(ustring_load_from_buffer(task_.preferred_form, &buffer, 0), 1);
    // Each step works on what the one before left in the task, so a failure is returned at once
    // and the later steps are not run. On success the step names its follower, which is checked
    // before going on.
    genknsl_step_outcome out = genknsl_picture_font(&task_);
    if (out.failed != 0) return out;
    EXPECT_EQ(out.next_step, 602u);
    out = genknsl_picture_text(&task_);
    if (out.failed != 0) return out;
    EXPECT_EQ(out.next_step, 603u);
    out = genknsl_picture_crop(&task_);
    if (out.failed != 0) return out;
    EXPECT_EQ(out.next_step, 604u);
    return genknsl_picture_compose(&task_);
  }
  static bmp_size size_of(bmp_handle b) {
    bmp_size size{};
    uint32_t count = 0;
    uint8_t *r, *g, *bl, *a;
    EXPECT_EQ(bmp_rgba_get_data(b, &size, &count, &r, &g, &bl, &a), 1);
    return size;
  }
  // FNV-1a over the four planes.
  static uint64_t picture_hash(bmp_handle b) {
    // Whole planes are hashed one after another, red, green, blue, then alpha. The size is not
    // mixed in, so it has to be checked separately where it matters.
    bmp_size size{};
    uint32_t count = 0;
    uint8_t* planes[4] = {};
    EXPECT_EQ(bmp_rgba_get_data(b, &size, &count, &planes[0], &planes[1], &planes[2], &planes[3]), 1);
    uint64_t h = 1469598103934665603ull;
    for (uint8_t* p : planes)
      for (uint32_t i = 0; i < count; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
  }
  // The first row of the picture with a pixel other than the background, or -1.
  static int32_t first_text_row(bmp_handle b) {
    bmp_size size{};
    uint32_t count = 0;
    uint8_t *r, *g, *bl, *a;
    EXPECT_EQ(bmp_rgba_get_data(b, &size, &count, &r, &g, &bl, &a), 1);
    for (int32_t y = 0; y < size.height; ++y)
      for (int32_t x = 0; x < size.width; ++x) {
        const size_t i = static_cast<size_t>(y * size.width + x);
        // The background is opaque 0, 70, 153, the first three result colours. A difference in one
        // channel is enough, so the faint edge of a smoothed letter already counts as text.
        if (r[i] != 0 || g[i] != 70 || bl[i] != 153 || a[i] != 255) return y;
      }
    return -1;
  }
};

TEST_F(AddressPicture, SizesFollowTheZoom) {
  // Each size is its value at zoom 1000 times zoom / 1000, rounded down: at 625 the text width is
  // 1254 * 0.625 = 783.75, giving 783, and the fixed width 412.5 gives 412. The exception is the
  // text width at 2000, where 2508 is held to 2048. The extra width is scaled by itself, not
  // doubled from the margin: at 750 they are 15 and 7.
  const struct {
    uint32_t zoom, text_width, text_height, fixed_width, height, x, extra;
  } rows[] = {
      {500, 627, 40, 330, 28, 5, 10},       {625, 783, 50, 412, 35, 6, 12},
      {750, 940, 60, 495, 42, 7, 15},       {1000, 1254, 80, 660, 56, 10, 20},
      {1250, 1567, 100, 825, 70, 12, 25},   {1500, 1881, 120, 990, 84, 15, 30},
      {2000, 2048, 160, 1320, 112, 20, 40},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.zoom);
    const genknsl_picture_sizes s = genknsl_picture_sizes_of(row.zoom);
    EXPECT_EQ(s.text_width, row.text_width);
    EXPECT_EQ(s.text_height, row.text_height);
    EXPECT_EQ(s.fixed_width, row.fixed_width);
    EXPECT_EQ(s.height, row.height);
    EXPECT_EQ(s.margin_x, row.x);
    EXPECT_EQ(s.extra_width, row.extra);

    genknsl_step_outcome out = draw("kestrin*demo", row.zoom, 101);
    ASSERT_EQ(out.failed, 0) << message();
    EXPECT_EQ(out.next_state, 7u);
    const bmp_size fixed = size_of(task_.address_picture);
    EXPECT_EQ(fixed.width, static_cast<int32_t>(row.fixed_width));
    EXPECT_EQ(fixed.height, static_cast<int32_t>(row.height));
    const bmp_size text = size_of(task_.cropped_text);
    EXPECT_GT(text.width, 0);
    // The text sits one row below the centred position, with the halving rounded down. In a
    // picture 56 high, a crop of 21 rows starts at 35 / 2 + 1 = 18.
    EXPECT_EQ(first_text_row(task_.address_picture),
              (static_cast<int32_t>(row.height) - text.height) / 2 + 1);

    // Mode 102 lets the width follow the text instead of the table: at zoom 1000 a crop 200 wide
    // gives a picture 220 wide. The height stays that of the fixed mode.
    out = draw("kestrin*demo", row.zoom, 102);
    ASSERT_EQ(out.failed, 0) << message();
    const bmp_size wide = size_of(task_.address_picture);
    EXPECT_EQ(wide.width, size_of(task_.cropped_text).width + static_cast<int32_t>(row.extra));
    EXPECT_EQ(wide.height, static_cast<int32_t>(row.height));
    const uint8_t colours[6] = {0, 70, 153, 255, 255, 255};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(task_.result_colours[i], colours[i]) << i;
    EXPECT_EQ(task_.network_script, 1);
  }
}

TEST_F(AddressPicture, EveryNetworkRowGivesItsScript) {
  for (uint32_t row = 0; row < genknsl_network_row_count; ++row) {
    const std::string name = genknsl_network_row_name(row);
    SCOPED_TRACE(name);
    // A one-letter site name in the row's own script: its first letter.
    const auto letters = code_points_of_utf8(name);
    std::string letter;
    // Letters may take several bytes, so the prefix grows until it decodes to exactly the first
    // code point; a two-byte letter is found at i = 2. Comparing the value too keeps a cut
    // sequence from passing as the letter.
    for (size_t i = 1; i <= name.size(); ++i) {
      if (code_points_of_utf8(name.substr(0, i)).size() == 1 &&
          code_points_of_utf8(name.substr(0, i)) == std::vector<uint32_t>{letters[0]}) {
        letter = name.substr(0, i);
        break;
      }
    }
    // For the row "test" this gives "test*t".
    const std::string address = name + "*" + letter;
    // Each row is a compliant network name that normalisation leaves as it is.
    ASSERT_EQ(set_address(address), 1);
    // The test owns this list and lends its handle through data; the call fills it with the code
    // points of the normalised name. It must be read before draw, which rebuilds the task's parts,
    // the parsed address among them.
    const uint32_t list = nlist_int32_object_create();
    manikap_kestrin_address_data data{};
    data.normalized_network_name = list;
    int32_t error = 0;
    ASSERT_EQ(manikap_kestrin_address_get_data(task_.address, &data, &error), 1);
    std::vector<uint32_t> normalised;
    for (int32_t i = 0; i < nlist_int32_get_count(list); ++i) {
      int32_t c = 0;
      nlist_int32_get_item(list, static_cast<uint32_t>(i), &c);
      normalised.push_back(static_cast<uint32_t>(c));
    }
    nlist_int32_object_destroy(list);
    EXPECT_EQ(normalised, code_points_of_utf8(name));
    // A one-letter site on the network is matched and drawn.
    const genknsl_step_outcome out = draw(address, 1000, 102);
    EXPECT_EQ(out.failed, 0) << message();
    EXPECT_EQ(task_.network_script, genknsl_network_row_script(row));
  }
  // Pins the first two rows by position, so reordering the table shows up here even though the
  // loop above would still pass.
  EXPECT_EQ(genknsl_network_row_script(0), 1);
  EXPECT_EQ(genknsl_network_row_script(1), 1);
  EXPECT_EQ(std::string(genknsl_network_row_name(0)), "test");
  EXPECT_EQ(std::string(genknsl_network_row_name(1)), "kestrin");
}

// The address itself is well formed, so parsing inside draw succeeds and the failure comes from a
// picture step. It leads to state 9 instead of 7, and the message carries the technical code.
TEST_F(AddressPicture, UnknownNetworkIsTechnicalFailure) {
  const genknsl_step_outcome out = draw("other*demo", 1000, 101);
  ASSERT_EQ(out.failed, 1);
  EXPECT_EQ(out.technical_code, 10001);
  EXPECT_EQ(out.next_state, 9u);
  EXPECT_EQ(task_.error_title, 1);
  EXPECT_NE(message().find("GENKNSL-10001"), std::string::npos) << message();
}

TEST_F(AddressPicture, DemoPictureIsKept) {
  const genknsl_step_outcome out = draw("kestrin*demo", 1000, 101);
  ASSERT_EQ(out.failed, 0) << message();
  const mstream_handle stream = mstream_object_create();
  const bmp_rgb_pattern white = {1, {255, 255, 255}, {0, 0, 0}, 0, 0, 0, 0};
  ASSERT_EQ(makepng_mstream_from_bmp_rgba(stream, task_.address_picture, &white, 1), 1);
  const int32_t size = mstream_get_size(stream);
  // A negative size is taken as 0, since converting it to size_t would ask for an enormous string.
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  // Reading starts at the stream's position, so it is set back to the first byte of the PNG.
  ASSERT_EQ(mstream_set_position(stream, 0), 1);
  const buffer_record buffer = {static_cast<uint32_t>(bytes.size()), bytes.data()};
  uint32_t read = 0;
  ASSERT_EQ(mstream_read_to_buffer(stream, &buffer, &read), 1);
  mstream_object_destroy(stream);
  const fs::path folder = genknsl_test::build_folder() / "tests" / "output" / "address_picture";
  fs::create_directories(folder);
  // Written before the hash is compared, so the new picture is there to look at when the golden
  // value no longer matches. The temporary stream closes the file at the end of this statement.
  std::ofstream(folder / "kestrin-demo-1000.png", std::ios::binary) << bytes;
  // The hash is taken from the bitmap's planes, not the PNG bytes, so a change in PNG compression
  // alone does not alter it.
  EXPECT_EQ(picture_hash(task_.address_picture), 10617812186763889732ull) << "golden";
}

}  // namespace
