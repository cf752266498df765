// The representation builder: a slide of a background and two buttons (piece kinds, rectangles,
// masks, pictures, rollover rectangles, content bounds), how later layers cut earlier buttons'
// reactive areas, buttons of cutout layers only, layers outside the canvas, empty slides, the
// order of buttons, pieces dropped by the finishing pass, and the values refused.
#include "representation/representation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "setshadow/setshadow.h"
#include "support/rgba_pictures.h"
#include "support/units_fixture.h"
#include "xrepresentation/xrepresentation.h"

namespace {

bool mask_bit(bmp_handle m, int32_t x, int32_t y) {
  bmp_size size{};
  uint8_t* bits = nullptr;
  if (bmp_m_get_data(m, &size, nullptr, &bits) == 0) return false;
  const int32_t i = y * size.width + x;
  return ((bits[i >> 3] >> (7 - (i & 7))) & 1) != 0;
}

int32_t mask_count(bmp_handle m) {
  bmp_size size{};
  uint8_t* bits = nullptr;
  if (bmp_m_get_data(m, &size, nullptr, &bits) == 0) return -1;
  int32_t n = 0;
  for (int32_t i = 0; i < size.width * size.height; ++i) n += (bits[i >> 3] >> (7 - (i & 7))) & 1;
  return n;
}

constexpr rgba_pixel white{255, 255, 255, 255};
constexpr rgba_pixel red{255, 0, 0, 255};
constexpr rgba_pixel green{0, 255, 0, 255};
constexpr rgba_pixel blue{0, 0, 255, 255};
constexpr rgba_pixel yellow{255, 255, 0, 255};

class RepresentationTest : public UnitsUpTo<unit_index_representation> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_representation>::SetUp();
    builder_ = representation_object_create();
    out_ = xrepresentation_object_create();
    pictures_ = std::make_unique<rgba_pictures>();
  }
  void TearDown() override {
    for (const layer_handle l : layers_) layer_object_destroy(l);
    for (const uint32_t s : shadows_) setshadow_object_destroy(s);
    representation_object_destroy(builder_);
    xrepresentation_object_destroy(out_);
    pictures_.reset();
    UnitsUpTo<unit_index_representation>::TearDown();
  }
  // A rendered layer of a w x h picture of one pixel value at (x, y); inside a button when visible
  // is not 0.
  layer_handle layer(int32_t x, int32_t y, int32_t w, int32_t h, rgba_pixel p, int32_t combine,
                     int32_t visible = 0, uint32_t shadow_set = 0) {
    return layer_of(pictures_->fill(w, h, p), x, y, combine, visible, shadow_set);
  }
  // The same for a picture of the test's own.
  layer_handle layer_of(bmp_handle picture, int32_t x, int32_t y, int32_t combine, int32_t visible = 0,
                        uint32_t shadow_set = 0) {
    const layer_handle l = layer_object_create();
    layers_.push_back(l);
    const layer_data d{visible != 0 ? 1 : 0, x, y, 1, layer_flip_none, 0, 0, 0, 0, 0, 0, 100,
                       shadow_set, combine, visible, 127};
    EXPECT_EQ(layer_init(l, picture, &d), 1);
    EXPECT_EQ(layer_render(l), 1);
    return l;
  }
  // A shadow set of one unblurred shadow at the offset.
  uint32_t shadow(int32_t dx, int32_t dy) {
    const uint32_t s = setshadow_object_create();
    shadows_.push_back(s);
    const bmp_position offset{dx, dy};
    const bmp_color c{10, 20, 30};
    const bmp_blur_levels blur{0, 0};
    EXPECT_EQ(setshadow_add_shadow(s, &offset, &c, &blur, 100), 1);
    return s;
  }
  rgba_pixel slide_at(int32_t x, int32_t y) {
    xrepresentation_raw_data raw{};
    xrepresentation_get_raw_data(out_, &raw);
    return read_rgba(raw.picture).at(x, y);
  }
  xrepresentation_piece_data piece(int32_t row, int32_t i) {
    xrepresentation_piece_data p{};
    EXPECT_EQ(xrepresentation_get_piece_data(out_, row, i, &p), 1);
    return p;
  }
  xrepresentation_rollover_data rollover(int32_t row) {
    xrepresentation_rollover_data r{};
    EXPECT_EQ(xrepresentation_get_rollover_data(out_, row, &r), 1);
    return r;
  }

  representation_handle builder_ = 0;
  uint32_t out_ = 0;
  std::unique_ptr<rgba_pictures> pictures_;
  std::vector<layer_handle> layers_;
  std::vector<uint32_t> shadows_;
};

// A white background; button 0 red when not selected and green when selected at (120, 120);
// button 1 blue when not selected at (150, 130), which overlaps button 0, and yellow when selected
// at (100, 100), which overlaps it too.
TEST_F(RepresentationTest, TwoButtonSlide) {
  ASSERT_EQ(representation_init(builder_, 5, 2), 1);
  ASSERT_EQ(representation_add_layer(builder_, layer(100, 100, 200, 100, white, layer_combine_add)), 1);
  ASSERT_EQ(representation_begin_button(builder_, 0, 2), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 0, layer(120, 120, 60, 40, red, layer_combine_clip, layer_visible_not_selected)), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 0, layer(120, 120, 60, 40, green, layer_combine_clip, layer_visible_selected)), 1);
  ASSERT_EQ(representation_end_button(builder_, 0), 1);
  ASSERT_EQ(representation_begin_button(builder_, 1, 2), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 1, layer(150, 130, 60, 40, blue, layer_combine_clip, layer_visible_not_selected)), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 1, layer(100, 100, 40, 40, yellow, layer_combine_clip, layer_visible_selected)), 1);
  EXPECT_EQ(representation_fill_xrepresentation(builder_, out_), 0) << "a button is still open";
  ASSERT_EQ(representation_end_button(builder_, 1), 1);
  ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);

  xrepresentation_raw_data raw{};
  ASSERT_EQ(xrepresentation_get_raw_data(out_, &raw), 1);
  EXPECT_EQ(raw.canvas_width, 640);
  EXPECT_EQ(raw.canvas_height, 480);
  EXPECT_EQ(raw.content_left, 100);
  EXPECT_EQ(raw.content_top, 100);
  EXPECT_EQ(raw.content_width, 200);
  EXPECT_EQ(raw.content_height, 100);
  EXPECT_EQ(raw.centre_x, 200);
  EXPECT_EQ(raw.centre_y, 150);
  // The slide shows the not-selected appearances only.
  EXPECT_EQ(slide_at(110, 110), white);
  EXPECT_EQ(slide_at(125, 125), red);
  EXPECT_EQ(slide_at(160, 140), blue);
  EXPECT_EQ(slide_at(50, 50).a, 0);

  ASSERT_EQ(xrepresentation_get_rollover_count(out_), 2);
  const auto r0 = rollover(0);
  EXPECT_EQ((std::vector<int32_t>{r0.left, r0.top, r0.width, r0.height}),
            (std::vector<int32_t>{120, 120, 60, 40}));
  const auto r1 = rollover(1);
  EXPECT_EQ((std::vector<int32_t>{r1.left, r1.top, r1.width, r1.height}),
            (std::vector<int32_t>{100, 100, 110, 70}));

  ASSERT_EQ(xrepresentation_get_piece_count(out_, 0), 2);
  const auto not_selected = piece(0, 0);
  const auto selected = piece(0, 1);
  EXPECT_EQ(not_selected.kind, 102);
  EXPECT_EQ(selected.kind, 101);
  for (const auto& p : {not_selected, selected}) {
    EXPECT_EQ((std::vector<int32_t>{p.left, p.top, p.width, p.height}),
              (std::vector<int32_t>{120, 120, 60, 40}));
    // Button 1's not-selected layer covers (150..179, 130..159) and clears those bits; its
    // selected layer covers (120..139, 120..139) and clears nothing.
    EXPECT_TRUE(mask_bit(p.mask, 5, 5));
    EXPECT_TRUE(mask_bit(p.mask, 10, 30));
    EXPECT_FALSE(mask_bit(p.mask, 40, 20));
    EXPECT_EQ(mask_count(p.mask), 60 * 40 - 30 * 30);
  }
  // The not-selected piece shows what lies under the red appearance; the selected one is green;
  // both received button 1's blue.
  const rgba_picture under = read_rgba(not_selected.picture);
  EXPECT_EQ(under.at(5, 5), white);
  EXPECT_EQ(under.at(40, 20), blue);
  const rgba_picture shown = read_rgba(selected.picture);
  EXPECT_EQ(shown.at(5, 5), green);
  EXPECT_EQ(shown.at(40, 20), blue);

  ASSERT_EQ(xrepresentation_get_piece_count(out_, 1), 2);
  const auto b1 = piece(1, 0);
  const auto b1_selected = piece(1, 1);
  EXPECT_EQ(b1.kind, 102);
  EXPECT_EQ((std::vector<int32_t>{b1.left, b1.top, b1.width, b1.height}),
            (std::vector<int32_t>{150, 130, 60, 40}));
  EXPECT_EQ(mask_count(b1.mask), 60 * 40);
  EXPECT_EQ(b1_selected.kind, 101);
  EXPECT_EQ((std::vector<int32_t>{b1_selected.left, b1_selected.top, b1_selected.width,
                                  b1_selected.height}),
            (std::vector<int32_t>{100, 100, 40, 40}));
  EXPECT_EQ(read_rgba(b1_selected.picture).at(30, 30), yellow);
  EXPECT_EQ(read_rgba(b1.picture).at(5, 5), (rgba_pixel{255, 0, 0, 255})) << "button 0's red under it";
}

// A first layer over the whole canvas: its transparent pixels give transparent black whatever their
// colour, the others their own four values, as composing over the transparent slide does.
TEST_F(RepresentationTest, AFirstLayerOverTheWholeCanvasGivesItsOwnPixels) {
  const bmp_handle picture = pictures_->fill(650, 490, {200, 100, 50, 128});
  uint8_t* planes[4] = {};
  ASSERT_EQ(bmp_rgba_get_data(picture, nullptr, nullptr, &planes[0], &planes[1], &planes[2], &planes[3]), 1);
  for (int32_t i = 0; i < 650 * 40; ++i) planes[3][i] = 0;  // the top rows: colour without alpha
  const layer_handle l = layer_of(picture, -5, -5, layer_combine_add);
  ASSERT_EQ(representation_init(builder_, 2, 0), 1);
  ASSERT_EQ(representation_add_layer(builder_, l), 1);
  ASSERT_EQ(representation_add_layer(builder_, layer(600, 0, 40, 40, red, layer_combine_add)), 1);
  ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);
  EXPECT_EQ(slide_at(0, 0), (rgba_pixel{0, 0, 0, 0}));
  EXPECT_EQ(slide_at(300, 34), (rgba_pixel{0, 0, 0, 0}));
  EXPECT_EQ(slide_at(300, 35), (rgba_pixel{200, 100, 50, 128}));
  EXPECT_EQ(slide_at(639, 479), (rgba_pixel{200, 100, 50, 128}));
  EXPECT_EQ(slide_at(620, 20), red);
  xrepresentation_raw_data raw{};
  ASSERT_EQ(xrepresentation_get_raw_data(out_, &raw), 1);
  EXPECT_EQ((std::vector<int32_t>{raw.content_left, raw.content_top, raw.content_width, raw.content_height}),
            (std::vector<int32_t>{0, 0, 640, 480}));
}

// The pieces of a button start from the slide as it was when the button began: a plain layer added
// while the button is open shows on the slide only, and an inter layer of the button clears the
// alpha of the whole slide and of the snapshot, under later pieces too.
TEST_F(RepresentationTest, PiecesStartFromTheSlideAsTheButtonBegan) {
  ASSERT_EQ(representation_init(builder_, 7, 2), 1);
  ASSERT_EQ(representation_add_layer(builder_, layer(0, 0, 640, 480, white, layer_combine_add)), 1);
  ASSERT_EQ(representation_begin_button(builder_, 0, 2), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 0, layer(10, 10, 20, 20, red, layer_combine_clip, layer_visible_not_selected)), 1);
  ASSERT_EQ(representation_add_layer(builder_, layer(10, 10, 5, 5, blue, layer_combine_add)), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 0, layer(10, 10, 20, 20, green, layer_combine_clip, layer_visible_selected)), 1);
  ASSERT_EQ(representation_end_button(builder_, 0), 1);
  ASSERT_EQ(representation_begin_button(builder_, 1, 3), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 1, layer(0, 0, 100, 100, white, layer_combine_inter, layer_visible_always)), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 1, layer(50, 300, 20, 20, green, layer_combine_clip, layer_visible_selected)), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 1, layer(60, 60, 20, 20, yellow, layer_combine_clip, layer_visible_selected)), 1);
  ASSERT_EQ(representation_end_button(builder_, 1), 1);
  ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);
  EXPECT_EQ(slide_at(12, 12), blue);
  EXPECT_EQ(slide_at(25, 25), red);
  EXPECT_EQ(slide_at(90, 90), white);
  EXPECT_EQ(slide_at(55, 305).a, 0);
  EXPECT_EQ(slide_at(300, 300).a, 0);
  ASSERT_EQ(xrepresentation_get_piece_count(out_, 0), 2);
  EXPECT_EQ(read_rgba(piece(0, 0).picture).at(2, 2), white);
  EXPECT_EQ(read_rgba(piece(0, 1).picture).at(2, 2), green);
  // The selected piece outside the inter layer starts transparent and is dropped; the one inside
  // shows its colour over the kept area.
  ASSERT_EQ(xrepresentation_get_piece_count(out_, 1), 1);
  const auto kept = piece(1, 0);
  EXPECT_EQ((std::vector<int32_t>{kept.left, kept.top, kept.width, kept.height}),
            (std::vector<int32_t>{60, 60, 20, 20}));
  EXPECT_EQ(read_rgba(kept.picture).at(5, 5), yellow);
}

// The button's layers reach ever more of the slide: each piece still starts from the slide as the
// button began, wherever later or earlier layers changed the slide, and a selected layer drawn on
// that state shows in the pieces that start after it.
TEST_F(RepresentationTest, PiecesOfGrowingAreasStartFromTheSlideAsTheButtonBegan) {
  const rgba_pixel half_green{0, 255, 0, 128};
  const rgba_pixel on_white{127, 255, 127, 255};  // half green blended into white
  ASSERT_EQ(representation_init(builder_, 5, 1), 1);
  ASSERT_EQ(representation_add_layer(builder_, layer(0, 0, 640, 480, white, layer_combine_add)), 1);
  ASSERT_EQ(representation_begin_button(builder_, 0, 3), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 0, layer(100, 100, 40, 40, red, layer_combine_clip, layer_visible_not_selected)), 1);
  ASSERT_EQ(representation_add_layer(builder_, layer(170, 170, 30, 30, blue, layer_combine_add)), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 0, layer(130, 150, 60, 40, half_green, layer_combine_clip, layer_visible_selected)), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 0, layer(60, 60, 160, 160, {0, 0, 0, 0}, layer_combine_clip, layer_visible_not_selected)),
            1);
  ASSERT_EQ(representation_end_button(builder_, 0), 1);
  ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);
  EXPECT_EQ(slide_at(105, 105), red);
  EXPECT_EQ(slide_at(175, 175), blue);
  EXPECT_EQ(slide_at(150, 160), white);
  ASSERT_EQ(xrepresentation_get_piece_count(out_, 0), 3);
  const rgba_picture first = read_rgba(piece(0, 0).picture);
  EXPECT_EQ(first.at(5, 5), white);
  const rgba_picture selected = read_rgba(piece(0, 1).picture);
  EXPECT_EQ(selected.at(5, 5), on_white);   // (135, 155): red on the slide
  EXPECT_EQ(selected.at(45, 25), on_white);  // (175, 175): blue on the slide
  const auto last = piece(0, 2);
  EXPECT_EQ((std::vector<int32_t>{last.left, last.top, last.width, last.height}),
            (std::vector<int32_t>{60, 60, 160, 160}));
  const rgba_picture whole = read_rgba(last.picture);
  EXPECT_EQ(whole.at(0, 0), white);
  EXPECT_EQ(whole.at(45, 45), white);      // (105, 105): red on the slide
  EXPECT_EQ(whole.at(115, 115), on_white);  // (175, 175): the selected layer, blue on the slide
  EXPECT_EQ(whole.at(159, 159), white);
}

// A button's last layer, selected, with a shadow, and a plain layer after it before the button
// ends: its piece and the slide are the same as when another layer of the button (wholly outside
// the canvas) follows it.
TEST_F(RepresentationTest, LastSelectedPieceIsTheSameAsAnyOther) {
  const uint32_t shade = shadow(3, 2);
  std::vector<rgba_pixel> pieces[2];
  std::vector<rgba_pixel> slides[2];
  for (int followed = 0; followed < 2; ++followed) {
    const int32_t in_button = followed != 0 ? 3 : 2;
    ASSERT_EQ(representation_init(builder_, 2 + in_button, 1), 1);
    ASSERT_EQ(representation_add_layer(builder_, layer(0, 0, 640, 480, {90, 80, 70, 200}, layer_combine_add)), 1);
    ASSERT_EQ(representation_begin_button(builder_, 0, in_button), 1);
    ASSERT_EQ(representation_add_layer_of_button(
                  builder_, 0, layer(200, 100, 50, 30, red, layer_combine_clip, layer_visible_not_selected)),
              1);
    ASSERT_EQ(representation_add_layer_of_button(builder_, 0,
                                                 layer(200, 100, 50, 30, {0, 200, 100, 120}, layer_combine_clip,
                                                       layer_visible_selected, shade)),
              1);
    if (followed != 0) {
      ASSERT_EQ(representation_add_layer_of_button(
                    builder_, 0, layer(700, 500, 5, 5, blue, layer_combine_clip, layer_visible_selected)),
                1);
    }
    ASSERT_EQ(representation_add_layer(builder_, layer(220, 110, 10, 10, blue, layer_combine_add)), 1);
    ASSERT_EQ(representation_end_button(builder_, 0), 1);
    ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);
    ASSERT_EQ(xrepresentation_get_piece_count(out_, 0), 2);
    const auto selected = piece(0, 1);
    EXPECT_EQ((std::vector<int32_t>{selected.left, selected.top, selected.width, selected.height}),
              (std::vector<int32_t>{200, 100, 53, 32}));
    pieces[followed] = read_rgba(selected.picture).pixels;
    xrepresentation_raw_data raw{};
    ASSERT_EQ(xrepresentation_get_raw_data(out_, &raw), 1);
    slides[followed] = read_rgba(raw.picture).pixels;
  }
  EXPECT_EQ(pieces[0], pieces[1]);
  EXPECT_EQ(slides[0], slides[1]);
}

// Adding a layer while taking gives the same slide as adding it; only a first layer of exactly the
// canvas gives its pixels away, its colour blackened where it is transparent.
TEST_F(RepresentationTest, AddTakingGivesTheSameSlide) {
  struct taking_case {
    const char* name;
    int32_t x, y, w, h;
    bool first;
    bool taken;
  };
  const taking_case cases[] = {
      {"the canvas, first", 0, 0, 640, 480, true, true},
      {"the canvas, second", 0, 0, 640, 480, false, false},
      {"larger than the canvas", -1, 0, 641, 480, true, false},
      {"smaller than the canvas", 0, 0, 640, 479, true, false},
  };
  for (const taking_case& c : cases) {
    rgba_picture slides[2];
    bool emptied = false;
    for (int taking = 0; taking < 2; ++taking) {
      ASSERT_EQ(representation_init(builder_, c.first ? 1 : 2, 0), 1) << c.name;
      if (!c.first) {
        ASSERT_EQ(representation_add_layer(builder_, layer(10, 10, 5, 5, red, layer_combine_add)), 1) << c.name;
      }
      const bmp_handle picture = pictures_->fill(c.w, c.h, {7, 8, 9, 200});
      uint8_t* alpha = nullptr;
      ASSERT_EQ(bmp_rgba_get_data(picture, nullptr, nullptr, nullptr, nullptr, nullptr, &alpha), 1);
      alpha[0] = 0;
      alpha[c.w * 200 + 7] = 0;  // a row amid opaque ones
      const layer_handle l = layer_of(picture, c.x, c.y, layer_combine_add);
      ASSERT_EQ(taking == 1 ? representation_add_layer_taking(builder_, l) : representation_add_layer(builder_, l), 1)
          << c.name;
      ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1) << c.name;
      xrepresentation_raw_data raw{};
      ASSERT_EQ(xrepresentation_get_raw_data(out_, &raw), 1);
      slides[taking] = read_rgba(raw.picture);
      layer_raw_data left{};
      ASSERT_EQ(layer_get_raw_layer(l, &left), 1);
      emptied = bmp_rgba_is_initialized(left.picture) == 0;
    }
    EXPECT_EQ(slides[1].pixels, slides[0].pixels) << c.name;
    EXPECT_EQ(emptied, c.taken) << c.name;
    EXPECT_EQ(slides[1].at(c.x < 0 ? 0 : 1, 1), (rgba_pixel{7, 8, 9, 200})) << c.name;
    EXPECT_EQ(slides[0].at(7 + c.x, 200 + c.y), (rgba_pixel{0, 0, 0, 0})) << c.name;
    EXPECT_EQ(slides[0].at(8 + c.x, 200 + c.y), (rgba_pixel{7, 8, 9, 200})) << c.name;
  }
}

// A builder whose first layer gives its pixels never takes a picture block of its own: neither its
// init nor that layer adds a heap block; a builder that composes takes one with its first layer.
TEST_F(RepresentationTest, TheSlidePictureTakesABlockOnlyWhenALayerNeedsOne) {
  const layer_handle canvas_layer = layer(0, 0, 640, 480, white, layer_combine_add);
  const layer_handle small_layer = layer(10, 10, 5, 5, red, layer_combine_add);
  const uint64_t before = heap_blocks_in_use();
  ASSERT_EQ(representation_init(builder_, 1, 0), 1);
  EXPECT_EQ(heap_blocks_in_use(), before);
  ASSERT_EQ(representation_add_layer_taking(builder_, canvas_layer), 1);
  EXPECT_EQ(heap_blocks_in_use(), before);
  ASSERT_EQ(representation_init(builder_, 1, 0), 1);
  EXPECT_EQ(heap_blocks_in_use(), before - 1);  // the taken pixels went with the init
  ASSERT_EQ(representation_add_layer(builder_, small_layer), 1);
  EXPECT_EQ(heap_blocks_in_use(), before);
  ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);
  EXPECT_EQ(slide_at(12, 12), red);
  EXPECT_EQ(slide_at(100, 100), (rgba_pixel{0, 0, 0, 0}));
}

// Filling while taking gives the same record as filling with copies; the builder must then be
// initialised again before it fills.
TEST_F(RepresentationTest, FillTakingGivesTheSameRecord) {
  const auto build = [&] {
    EXPECT_EQ(representation_init(builder_, 3, 1), 1);
    EXPECT_EQ(representation_add_layer(builder_, layer(100, 100, 200, 100, white, layer_combine_add)), 1);
    EXPECT_EQ(representation_begin_button(builder_, 0, 2), 1);
    EXPECT_EQ(representation_add_layer_of_button(
                  builder_, 0, layer(120, 120, 60, 40, red, layer_combine_clip, layer_visible_not_selected)), 1);
    EXPECT_EQ(representation_add_layer_of_button(
                  builder_, 0, layer(120, 120, 60, 40, green, layer_combine_clip, layer_visible_selected)), 1);
    EXPECT_EQ(representation_end_button(builder_, 0), 1);
  };
  build();
  ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);
  const uint32_t taken = xrepresentation_object_create();
  build();
  ASSERT_EQ(representation_fill_xrepresentation_taking(builder_, taken), 1);
  EXPECT_EQ(representation_fill_xrepresentation(builder_, out_), 0);
  xrepresentation_raw_data a{};
  xrepresentation_raw_data b{};
  ASSERT_EQ(xrepresentation_get_raw_data(out_, &a), 1);
  ASSERT_EQ(xrepresentation_get_raw_data(taken, &b), 1);
  EXPECT_EQ(bmp_rgba_same_content(a.picture, b.picture), 1);
  EXPECT_EQ((std::vector<int32_t>{a.content_left, a.content_top, a.content_width, a.content_height}),
            (std::vector<int32_t>{b.content_left, b.content_top, b.content_width, b.content_height}));
  ASSERT_EQ(xrepresentation_get_piece_count(taken, 0), 2);
  for (int32_t i = 0; i < 2; ++i) {
    xrepresentation_piece_data q{};
    ASSERT_EQ(xrepresentation_get_piece_data(taken, 0, i, &q), 1);
    const xrepresentation_piece_data p = piece(0, i);
    EXPECT_EQ(q.kind, p.kind);
    EXPECT_EQ(bmp_rgba_same_content(q.picture, p.picture), 1);
    EXPECT_EQ(mask_count(q.mask), mask_count(p.mask));
  }
  xrepresentation_object_destroy(taken);
}

// A plain layer whose shadow alone covers part of an earlier button's piece clears that part.
TEST_F(RepresentationTest, ShadowOfLaterLayerCutsReactiveArea) {
  ASSERT_EQ(representation_init(builder_, 3, 1), 1);
  ASSERT_EQ(representation_add_layer(builder_, layer(100, 100, 200, 100, white, layer_combine_add)), 1);
  ASSERT_EQ(representation_begin_button(builder_, 0, 1), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 0, layer(120, 120, 40, 40, red, layer_combine_clip, layer_visible_not_selected)), 1);
  ASSERT_EQ(representation_end_button(builder_, 0), 1);
  // The picture at (170, 120) misses the piece; its shadow, 30 pixels to the left, covers
  // x 140..159 of it.
  ASSERT_EQ(representation_add_layer(builder_, layer(170, 120, 20, 40, blue, layer_combine_add, 0, shadow(-30, 0))), 1);
  ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);
  const auto p = piece(0, 0);
  EXPECT_TRUE(mask_bit(p.mask, 19, 0));
  EXPECT_FALSE(mask_bit(p.mask, 20, 0));
  EXPECT_EQ(mask_count(p.mask), 20 * 40);
  EXPECT_EQ(read_rgba(p.picture).at(25, 5), (rgba_pixel{10, 20, 30, 255})) << "the shadow reached the piece";
  EXPECT_EQ(slide_at(145, 125), (rgba_pixel{10, 20, 30, 255}));
}

// Cutout and inter layers leave their effect and no piece; an "always" layer keeps a mask and no
// picture.
TEST_F(RepresentationTest, CutoutButtonHasNoPiece) {
  ASSERT_EQ(representation_init(builder_, 4, 2), 1);
  ASSERT_EQ(representation_add_layer(builder_, layer(100, 100, 200, 100, white, layer_combine_add)), 1);
  ASSERT_EQ(representation_begin_button(builder_, 0, 2), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 0, layer(150, 150, 20, 20, red, layer_combine_cutout, layer_visible_always)), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 0, layer(0, 0, 250, 180, red, layer_combine_inter, layer_visible_always)), 1);
  ASSERT_EQ(representation_end_button(builder_, 0), 1);
  ASSERT_EQ(representation_begin_button(builder_, 1, 1), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 1, layer(200, 120, 30, 30, green, layer_combine_add, layer_visible_always)), 1);
  ASSERT_EQ(representation_end_button(builder_, 1), 1);
  ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);

  EXPECT_EQ(xrepresentation_get_piece_count(out_, 0), 0);
  const auto r0 = rollover(0);
  EXPECT_EQ((std::vector<int32_t>{r0.left, r0.top, r0.width, r0.height}), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(slide_at(155, 155).a, 0) << "the hole";
  EXPECT_EQ(slide_at(110, 110).a, 255);
  EXPECT_EQ(slide_at(260, 110).a, 0) << "outside the inter layer";
  xrepresentation_raw_data raw{};
  ASSERT_EQ(xrepresentation_get_raw_data(out_, &raw), 1);
  EXPECT_EQ((std::vector<int32_t>{raw.content_left, raw.content_top, raw.content_width, raw.content_height}),
            (std::vector<int32_t>{100, 100, 150, 80}));

  ASSERT_EQ(xrepresentation_get_piece_count(out_, 1), 1);
  const auto always = piece(1, 0);
  EXPECT_EQ(always.kind, 103);
  EXPECT_EQ(always.picture, 0u);
  // Cropped to the content bounds: x 200..229, y 120..149 stays whole.
  EXPECT_EQ((std::vector<int32_t>{always.left, always.top, always.width, always.height}),
            (std::vector<int32_t>{200, 120, 30, 30}));
  EXPECT_EQ(mask_count(always.mask), 30 * 30);
  EXPECT_EQ(slide_at(210, 130), green);
}

TEST_F(RepresentationTest, LayersOutsideTheCanvas) {
  ASSERT_EQ(representation_init(builder_, 2, 1), 1);
  ASSERT_EQ(representation_add_layer(builder_, layer(700, 10, 50, 50, white, layer_combine_add)), 1);
  ASSERT_EQ(representation_begin_button(builder_, 0, 1), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 0, layer(-100, -100, 50, 50, red, layer_combine_clip, layer_visible_not_selected)), 1);
  ASSERT_EQ(representation_end_button(builder_, 0), 1);
  ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);
  xrepresentation_raw_data raw{};
  ASSERT_EQ(xrepresentation_get_raw_data(out_, &raw), 1);
  EXPECT_EQ((std::vector<int32_t>{raw.content_left, raw.content_top, raw.content_width,
                                  raw.content_height, raw.centre_x, raw.centre_y}),
            (std::vector<int32_t>(6, 0)));
  const rgba_picture picture = read_rgba(raw.picture);
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 480);
  for (const rgba_pixel& p : picture.pixels) ASSERT_EQ(p, (rgba_pixel{0, 0, 0, 0}));
  ASSERT_EQ(xrepresentation_get_rollover_count(out_), 1);
  EXPECT_EQ(xrepresentation_get_piece_count(out_, 0), 0);
}

TEST_F(RepresentationTest, EmptySlide) {
  ASSERT_EQ(representation_init(builder_, 0, 0), 1);
  ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);
  xrepresentation_raw_data raw{};
  ASSERT_EQ(xrepresentation_get_raw_data(out_, &raw), 1);
  EXPECT_EQ(raw.canvas_width, 640);
  EXPECT_EQ(raw.content_width, 0);
  const rgba_picture picture = read_rgba(raw.picture);
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.pixels.at(1000).a, 0);
  EXPECT_EQ(xrepresentation_get_rollover_count(out_), 0);
  // Filled twice; nothing more may be added.
  ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);
  EXPECT_EQ(representation_add_layer(builder_, layer(0, 0, 5, 5, white, layer_combine_add)), 0);
}

// Within the content bounds (two backgrounds far apart), a not-selected piece over nothing shows
// only transparent pixels and is dropped; its button gets a rollover of 0.
TEST_F(RepresentationTest, TransparentPieceDropped) {
  ASSERT_EQ(representation_init(builder_, 3, 1), 1);
  ASSERT_EQ(representation_add_layer(builder_, layer(100, 100, 50, 50, white, layer_combine_add)), 1);
  ASSERT_EQ(representation_add_layer(builder_, layer(300, 100, 50, 50, white, layer_combine_add)), 1);
  ASSERT_EQ(representation_begin_button(builder_, 0, 1), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 0, layer(180, 80, 60, 60, red, layer_combine_clip, layer_visible_not_selected)), 1);
  ASSERT_EQ(representation_end_button(builder_, 0), 1);
  ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);
  EXPECT_EQ(xrepresentation_get_piece_count(out_, 0), 0);
  const auto r = rollover(0);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.width, r.height}), (std::vector<int32_t>{0, 0, 0, 0}));
}

// A piece reaching past the content bounds is cropped to them, mask and picture alike.
TEST_F(RepresentationTest, PieceCroppedToContent) {
  ASSERT_EQ(representation_init(builder_, 2, 1), 1);
  ASSERT_EQ(representation_add_layer(builder_, layer(100, 100, 100, 100, white, layer_combine_add)), 1);
  ASSERT_EQ(representation_begin_button(builder_, 0, 1), 1);
  ASSERT_EQ(representation_add_layer_of_button(
                builder_, 0, layer(180, 90, 40, 40, green, layer_combine_clip, layer_visible_selected)), 1);
  ASSERT_EQ(representation_end_button(builder_, 0), 1);
  ASSERT_EQ(representation_fill_xrepresentation(builder_, out_), 1);
  ASSERT_EQ(xrepresentation_get_piece_count(out_, 0), 1);
  const auto p = piece(0, 0);
  EXPECT_EQ((std::vector<int32_t>{p.left, p.top, p.width, p.height}), (std::vector<int32_t>{180, 100, 20, 30}));
  EXPECT_EQ(mask_count(p.mask), 20 * 30);
  const rgba_picture picture = read_rgba(p.picture);
  EXPECT_EQ(picture.width, 20);
  EXPECT_EQ(picture.height, 30);
  EXPECT_EQ(picture.at(0, 0), green);
}

TEST_F(RepresentationTest, ButtonOrder) {
  ASSERT_EQ(representation_init(builder_, 4, 3), 1);
  const layer_handle inside = layer(10, 10, 5, 5, red, layer_combine_clip, layer_visible_selected);
  EXPECT_EQ(representation_begin_button(builder_, 1, 1), 0) << "out of index order";
  EXPECT_EQ(representation_begin_button(builder_, 0, 5), 0) << "more layers than the slide has";
  ASSERT_EQ(representation_begin_button(builder_, 0, 1), 1);
  EXPECT_EQ(representation_begin_button(builder_, 1, 1), 0) << "button 0 is still open";
  EXPECT_EQ(representation_begin_button(builder_, 0, 1), 0);
  EXPECT_EQ(representation_end_button(builder_, 0), 0) << "its layer is missing";
  EXPECT_EQ(representation_add_layer_of_button(builder_, 1, inside), 0) << "not the open button";
  EXPECT_EQ(representation_add_layer_of_button(builder_, 0, layer(0, 0, 5, 5, red, layer_combine_add)), 0)
      << "a layer outside any button";
  ASSERT_EQ(representation_add_layer_of_button(builder_, 0, inside), 1);
  EXPECT_EQ(representation_add_layer_of_button(builder_, 0, inside), 0) << "no room left";
  ASSERT_EQ(representation_end_button(builder_, 0), 1);
  EXPECT_EQ(representation_end_button(builder_, 0), 0);
  EXPECT_EQ(representation_begin_button(builder_, 0, 1), 0) << "already ended";
  EXPECT_EQ(representation_begin_button(builder_, 2, 1), 0) << "out of index order";
  ASSERT_EQ(representation_begin_button(builder_, 1, 1), 1);
}

TEST_F(RepresentationTest, RefusedValues) {
  EXPECT_EQ(representation_init(builder_, 129, 0), 0);
  EXPECT_EQ(representation_init(builder_, 0, 33), 0);
  EXPECT_EQ(representation_init(builder_, -1, 0), 0);
  EXPECT_EQ(representation_init(0, 1, 1), 0);
  EXPECT_EQ(representation_add_layer(builder_, layer(0, 0, 5, 5, white, layer_combine_add)), 0)
      << "not initialised";
  EXPECT_EQ(representation_fill_xrepresentation(builder_, out_), 0) << "not initialised";
  ASSERT_EQ(representation_init(builder_, 128, 32), 1);
  EXPECT_EQ(representation_begin_button(builder_, 0, 0), 0);
  EXPECT_EQ(representation_begin_button(builder_, 0, 17), 0);
  EXPECT_EQ(representation_begin_button(builder_, 32, 1), 0);
  EXPECT_EQ(representation_fill_xrepresentation(builder_, out_), 0) << "layers missing";

  const layer_handle unrendered = layer_object_create();
  layers_.push_back(unrendered);
  EXPECT_EQ(representation_add_layer(builder_, unrendered), 0);
  EXPECT_EQ(representation_add_layer(builder_, 0), 0);
  ASSERT_EQ(representation_begin_button(builder_, 0, 1), 1);
  EXPECT_EQ(representation_add_layer_of_button(builder_, 0, unrendered), 0);
  EXPECT_EQ(representation_add_layer_of_button(builder_, -1, unrendered), 0);
  EXPECT_EQ(representation_fill_xrepresentation(builder_, 0), 0);

  const representation_handle dead = representation_object_create();
  ASSERT_EQ(representation_object_is(dead), 1);
  ASSERT_EQ(representation_object_destroy(dead), 1);
  EXPECT_EQ(representation_object_is(dead), 0);
  EXPECT_EQ(representation_init(dead, 1, 0), 0);
  EXPECT_EQ(representation_clear(dead), 0);
  EXPECT_EQ(representation_object_destroy(dead), 0);
  EXPECT_EQ(representation_object_is(out_), 0) << "another class";
  // Clearing drops everything, the open button's snapshot too.
  EXPECT_EQ(representation_clear(builder_), 1);
  EXPECT_EQ(representation_begin_button(builder_, 0, 1), 0);
}

}  // namespace
