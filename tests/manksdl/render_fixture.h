// Rendering slides: a manager with the font pack that the build made, the shared fixture slide, and
// readers of the rendered pictures.
#pragma once

#include <array>
#include <string>

#include "libftext/libftext.h"
#include "makepng/makepng.h"
#include "libftext/libftext_fixture.h"
#include "manksdl_fixture.h"
#include "packfile/packfile.h"
#include "path/path.h"
#include "srvrootpaths/srvrootpaths.h"
#include "xlayer/xlayer.h"
#include "xrepresentation/xrepresentation.h"

// A background, a title, a pixel grid shown in the lead only, and one button of two looks.
inline const char* const fixture_slide_children = R"(
  <resdraw resid="background" size="600,440" figure="roundrect" stroke="off" round="60,60" color="#f0f5f5"/>
  <setfont fontid="sans"><font scripts="default" pfont="112-2-sans-r" height="12"/></setfont>
  <restext resid="title" size="400,60" orientation="h-ttb-ltr" fontref="sans" talign="center"><text>Welcome</text></restext>
  <respixels resid="grid" size="64,64" columns="2" rows="2" pix="rgb" alpha="#ff">#ff0000;#00ff00;#0000ff;#ffffff</respixels>
  <resdraw resid="idle" size="150,45" figure="roundrect" stroke="off" round="20,20" color="#001C46"/>
  <resdraw resid="lit" size="150,45" figure="roundrect" stroke="off" round="20,20" color="#ffbf00"/>
  <layer layerid="back" leapout="all" resref="background" pos="320,240" align="center-middle" combine="add"/>
  <layer layerid="heading" leapout="all" resref="title" pos="320,80" align="center-middle" combine="add"/>
  <layer layerid="dots" leapout="lead" resref="grid" pos="60,60" align="left-top" combine="add"/>
  <button buttonid="go" goto="way-out" uri="mailto:go@example.org">
    <layer layerid="go_idle" leapout="lead" resref="idle" pos="460,415" align="center-middle"
           combine="clip" visible="not-selected"/>
    <layer layerid="go_lit" leapout="lead" resref="lit" pos="460,415" align="center-middle"
           combine="clip" visible="selected"/>
  </button>
)";

// One pixel's red, green, blue and alpha. The defaulted comparison lets a test compare all four in
// one expectation.
struct pixel {
  uint8_t r, g, b, a;
  bool operator==(const pixel&) const = default;
};

// Reads one pixel out of the picture's four separate planes. A picture without data, or a point
// outside it, gives 0, 0, 0, 0, which a test cannot tell from a fully transparent black pixel.
inline pixel pixel_at(bmp_handle picture, int32_t x, int32_t y) {
  bmp_size size{};
  uint8_t* p[4] = {};
  if (bmp_rgba_get_data(picture, &size, nullptr, &p[0], &p[1], &p[2], &p[3]) == 0 || x < 0 ||
      y < 0 || x >= size.width || y >= size.height) {
    return pixel{0, 0, 0, 0};
  }
  // The rows lie one after another without padding, so in a picture 600 wide the point 10, 2 is at
  // index 1210 of each plane.
  const int32_t i = x + y * size.width;
  return pixel{p[0][i], p[1][i], p[2][i], p[3][i]};
}

// Packs a whole picture into one string, so that two pictures can be compared with a single
// equality. The size comes first because a 2x8 and a 4x4 picture could otherwise hold the same
// bytes. A picture without data gives an empty string.
inline std::string planes_of(bmp_handle picture) {
  bmp_size size{};
  uint32_t n = 0;
  uint8_t* p[4] = {};
  if (bmp_rgba_get_data(picture, &size, &n, &p[0], &p[1], &p[2], &p[3]) == 0) return {};
  std::string bytes = std::to_string(size.width) + "x" + std::to_string(size.height) + ":";
  for (uint8_t* plane : p) bytes.append(reinterpret_cast<const char*>(plane), n);
  return bytes;
}

// Adds to Manager what rendering needs, a root path where the font pack is found, and undoes it at
// the end. A test parses a document, holds any file contents, calls render, and then reads the
// results through the helpers below.
class Render : public Manager {
 protected:
  void SetUp() override {
    Manager::SetUp();
    // Kept in a member so that the pointer put into paths stays valid for the whole test.
    folder_ = libftext_test::binaries_folder().string();
    srvrootpaths_paths paths = {};
    paths.path[0] = folder_.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  }
  void TearDown() override {
    for (bmp_handle b : pictures_) bmp_rgba_object_destroy(b);
    // The manager's pictures and font sets go first; then the font caches, before the heap count.
    EXPECT_EQ(manksdl_clear(manager_), 1);
    libftext_empty_table_cache();
    path_release_idle_libraries();
    srvrootpaths_clear();
    // The unit is taken down to let go of what it holds and brought straight up again, so that the
    // base TearDown finds it running as SetUp left it.
    packfile_unit_landing();
    EXPECT_EQ(packfile_unit_takeoff(), 1);
    Manager::TearDown();
  }
  // Renders in the mode; the failure code, 0 on success.
  int32_t render(int32_t mode = manksdl_render_release_enforce) {
    // As in parse, -1 keeps a failure without a code from looking like success.
    int32_t code = -1;
    return manksdl_render_perform(manager_, mode, &code) == 1 ? 0 : code;
  }
  // On failure the expectation is recorded with the code and 0 is returned, so the test runs on
  // with a handle that is not valid. The vignette's reader works alike.
  uint32_t lead() {
    uint32_t out = 0;
    int32_t code = 0;
    EXPECT_EQ(manksdl_render_get_lead_representation(manager_, &out, &code), 1) << code;
    return out;
  }
  uint32_t vignette() {
    uint32_t out = 0;
    int32_t code = 0;
    EXPECT_EQ(manksdl_render_get_vignette_representation(manager_, &out, &code), 1) << code;
    return out;
  }
  static xrepresentation_raw_data raw(uint32_t representation) {
    xrepresentation_raw_data d{};
    EXPECT_EQ(xrepresentation_get_raw_data(representation, &d), 1);
    return d;
  }
  // The handle is not entered in the fixture's own lists, so TearDown does not destroy it one by
  // one.
  uint32_t layer_copy(const char* id) {
    uint32_t out = 0;
    int32_t code = 0;
    EXPECT_EQ(manksdl_render_get_layer(manager_, text(id), &out, &code), 1) << id << " " << code;
    return out;
  }
  // The picture is not added to pictures_, which holds only those that png makes.
  bmp_handle prepared(const char* id) {
    manksdl_prepared_resource out{};
    int32_t code = 0;
    EXPECT_EQ(manksdl_render_get_prepared_resource(manager_, text(id), &out, &code), 1)
        << id << " " << code;
    return out.picture;
  }
  // A PNG of a width x height picture in one colour.
  std::string png(int32_t width, int32_t height, pixel colour) {
    const bmp_handle b = bmp_rgba_object_create();
    pictures_.push_back(b);
    const bmp_size size{width, height};
    const bmp_color c{colour.r, colour.g, colour.b};
    // The alpha is given apart from the colour, which has three channels only.
    EXPECT_EQ(bmp_rgba_init(b, &size, 1, &c, colour.a), 1);
    const mstream_handle s = stream("");
    EXPECT_EQ(makepng_mstream_from_bmp_rgba(s, b, nullptr, 0), 1);
    std::string bytes(static_cast<size_t>(mstream_get_size(s)), '\0');
    buffer_record buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
    // Writing the PNG leaves the stream's position at its end, so it goes back to 0 before the
    // bytes are read out.
    mstream_set_position(s, 0);
    uint32_t count = 0;
    EXPECT_EQ(mstream_read_to_buffer(s, &buffer, &count), 1);
    return bytes;
  }
  // Hands the bytes of a file to the manager, as the slide task does after fetching it.
  void hold(const char* file_id, const std::string& bytes) {
    int32_t code = 0;
    // The identifier and the stream are both recorded by the base, so they outlive the manager
    // that is given them. A failed assertion here leaves only this helper, and the test itself
    // goes on.
    ASSERT_EQ(manksdl_hold_auxiliary_file_content(manager_, text(file_id), stream(bytes), &code), 1)
        << code;
  }

  std::string folder_;
  std::vector<bmp_handle> pictures_;
};
