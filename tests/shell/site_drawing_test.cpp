// Site drawing from synthetic update-slide records: renditions, buttons and their layers, the
// union hit mask (pieces outside the picture or with too few mask bytes included), the hit tests,
// the composition with the hovered button's rollovers, pointer images and the progress image.
#include <gtest/gtest.h>

#include <QImage>
#include <deque>
#include <vector>

#include "sprt/sprt.h"
#include "sprt_fixture.h"
#include "ui/site-drawing.h"
#include "slide_records.h"

namespace {

const QRgb kBlue = qRgba(20, 60, 200, 255);
const QRgb kRed = qRgba(220, 30, 30, 255);
const QRgb kGreen = qRgba(30, 200, 60, 255);

using slide_test::cRecordStore;

class SiteDrawingTest : public sprt_test::SpriteWorld {
 protected:
  // A 100 × 80 lead with two buttons: button 0 has a red rollover at {10, 10, 30, 20} and a green
  // keep-hover area at {40, 10, 20, 20}; button 1, later, an area at {30, 15, 30, 20}.
  kprt_representation_argument TwoButtons() {
    return store.Representation(
        100, 80, kBlue,
        {store.Row({10, 10, 50, 20}, {store.Piece(kLayerRollover, 10, 10, 30, 20, kRed),
                                      store.Piece(kLayerKeepHover, 40, 10, 20, 20, kGreen)}),
         store.Row({30, 15, 30, 20}, {store.Piece(kLayerArea, 30, 15, 30, 20, 0)})});
  }
  static int SetBits(const cHitMask& mask) {
    int count = 0;
    for (int32_t y = 0; y < mask.height; ++y) {
      for (int32_t x = 0; x < mask.width; ++x) count += mask.Bit(x, y) ? 1 : 0;
    }
    return count;
  }

  cRecordStore store;
  const kprt_button_entry entries[2] = {{kButtonGotoSite, {0, nullptr}, kSchemeNone},
                                        {kButtonWayOut, {0, nullptr}, kSchemeHttps}};
};

TEST_F(SiteDrawingTest, SlideWithoutButtonsHitsNothingAndComposesTheBase) {
  cSiteSlide lead(kSlideLead);
  ASSERT_TRUE(lead.Build(store.Representation(60, 40, kBlue, {}), nullptr, 0));
  EXPECT_TRUE(lead.buttons.empty());
  EXPECT_EQ(lead.hit_mask.width, 0);
  EXPECT_FALSE(lead.Contains(10, 10));
  EXPECT_EQ(lead.ButtonAt(10, 10, -1), -1);

  sprt::cSlideSprite sprite;
  ASSERT_TRUE(sprite.Create());
  auto composed = std::make_shared<wnd::cBitmap>();
  ComposeSite(sprite, composed, lead, lead, 0);
  ASSERT_EQ(composed->Width(), 60);
  EXPECT_EQ(composed->Image().pixel(30, 20), kBlue);
  EXPECT_EQ(sprite.normal_picture.bitmap, composed);
}

TEST_F(SiteDrawingTest, HitTestsKeepHoverAndLaterButtonsWin) {
  cSiteSlide lead(kSlideLead);
  ASSERT_TRUE(lead.Build(TwoButtons(), entries, 2));
  ASSERT_EQ(lead.buttons.size(), 2u);
  EXPECT_EQ(lead.buttons[1]->index, 1);
  EXPECT_EQ(lead.buttons[1]->scheme, kSchemeHttps);
  struct Case {
    int32_t x, y, hovered, expected;
  };
  const Case cases[] = {
      {45, 12, -1, -1},  // a keep-hover area alone makes no button
      {45, 12, 0, 0},    // ... but keeps the hovered one
      {45, 12, 1, -1},   // ... and only its own button
      {15, 12, -1, 0},   // the rollover area
      {35, 20, -1, 1},   // the overlap: the later button
      {35, 20, 0, 0},    // a hovered button keeps the pointer
      {70, 70, -1, -1},  // outside every area
      {15, 12, 7, 0},    // a hovered index that names no button counts as none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lead.ButtonAt(c.x, c.y, c.hovered), c.expected)
        << c.x << "," << c.y << " hovered " << c.hovered;
  }
  EXPECT_TRUE(lead.Contains(15, 12));
  EXPECT_FALSE(lead.Contains(45, 12));
}

TEST_F(SiteDrawingTest, MaskTakesOnlyUsablePiecesClippedToThePicture) {
  struct Case {
    const char* name;
    kprt_piece piece;
    int bits;
  };
  kprt_piece no_bytes = store.Piece(kLayerRollover, 0, 0, 8, 8, kRed);
  no_bytes.mask = nullptr;
  kprt_piece zero_width = store.Piece(kLayerRollover, 0, 0, 8, 8, kRed);
  zero_width.mask_width = 0;
  const Case cases[] = {
      {"inside", store.Piece(kLayerRollover, 10, 10, 8, 4, kRed), 32},
      {"keep-hover", store.Piece(kLayerKeepHover, 10, 10, 8, 4, kRed), 0},
      {"no bytes", no_bytes, 0},
      {"zero width", zero_width, 0},
      {"zero count", store.Piece(kLayerArea, 10, 10, 8, 4, 0, 0), 0},
      {"short count", store.Piece(kLayerArea, 10, 10, 8, 4, 0, 3), 0},
      {"past the right and bottom", store.Piece(kLayerArea, 95, 75, 20, 20, 0), 25},
      {"before the left and top", store.Piece(kLayerArea, -6, -4, 10, 10, 0), 24},
      {"wholly outside", store.Piece(kLayerArea, 200, 10, 10, 10, 0), 0},
  };
  for (const Case& c : cases) {
    cSiteSlide lead(kSlideLead);
    const kprt_representation_argument r =
        store.Representation(100, 80, kBlue, {store.Row({-10, -10, 300, 300}, {c.piece})});
    ASSERT_TRUE(lead.Build(r, entries, 1)) << c.name;
    EXPECT_EQ(SetBits(lead.hit_mask), c.bits) << c.name;
    // Clipped rows never wrap into the next row.
    EXPECT_FALSE(lead.hit_mask.Bit(0, 79)) << c.name;
  }
  // A short mask never hits, even where its few bytes would say so.
  cSiteSlide lead(kSlideLead);
  ASSERT_TRUE(lead.Build(store.Representation(100, 80, kBlue,
                                              {store.Row({0, 0, 100, 80},
                                                         {store.Piece(kLayerArea, 0, 0, 8, 4, 0, 3)})}),
                         entries, 1));
  EXPECT_FALSE(lead.buttons[0]->Hit(1, 0, true));
}

TEST_F(SiteDrawingTest, ComposeCopiesTheHoveredRolloversOverTheBase) {
  cSiteSlide lead(kSlideLead);
  cSiteSlide vignette(kSlideVignette);
  kprt_ksites_site_update_slide_record record{};
  record.lead = TwoButtons();
  record.vignette = store.Representation(50, 40, kGreen, {});
  record.button_count = 2;
  record.buttons = entries;
  ASSERT_TRUE(BuildRenditions(record, &lead, &vignette));

  sprt::cSlideSprite sprite;
  sprite.threshold_scale = 0.5;
  ASSERT_TRUE(sprite.Create());
  auto composed = std::make_shared<wnd::cBitmap>();
  ComposeSite(sprite, composed, lead, vignette, 0);
  const QImage& image = composed->Image();
  EXPECT_EQ(image.pixel(5, 5), kBlue);
  EXPECT_EQ(image.pixel(15, 12), kRed);
  EXPECT_EQ(image.pixel(45, 12), kGreen);
  EXPECT_EQ(sprite.normal_picture.bitmap, composed);
  EXPECT_EQ(sprite.reduced_picture.bitmap, vignette.base_picture);
  EXPECT_EQ(sprite.normal_picture.hx, 50.0);
  image.save("site-rollover.png");

  ComposeSite(sprite, composed, lead, vignette, -1);
  EXPECT_EQ(composed->Image().pixel(15, 12), kBlue);
  // A window's first composition is the bare lead; the rollover after it draws into a picture of
  // its own, and the base stays as it was.
  auto first = std::make_shared<wnd::cBitmap>();
  ComposeSite(sprite, first, lead, vignette, -1);
  EXPECT_EQ(first->Image().pixel(15, 12), kBlue);
  ComposeSite(sprite, first, lead, vignette, 0);
  EXPECT_EQ(first->Image().pixel(15, 12), kRed);
  EXPECT_EQ(lead.base_picture->Image().pixel(15, 12), kBlue);
  ComposeSite(sprite, first, lead, vignette, -1);
  EXPECT_EQ(first->Image().pixel(15, 12), kBlue);

  // A lead that fails leaves the vignette as it was.
  record.lead.picture.size = 5;
  record.vignette = store.Representation(20, 10, kRed, {});
  EXPECT_FALSE(BuildRenditions(record, &lead, &vignette));
  EXPECT_EQ(vignette.width, 50);
}

TEST_F(SiteDrawingTest, PointerImagesByKindAndScheme) {
  struct Case {
    int32_t kind, scheme, over, pressed;
  };
  const Case cases[] = {{kButtonGotoSlide, kSchemeNone, 1000, 1000},
                        {kButtonGotoSite, kSchemeNone, 1013, 1014},
                        {kButtonWayOut, kSchemeHttp, 1015, 1016},
                        {kButtonWayOut, kSchemeHttps, 1017, 1018},
                        {kButtonWayOut, kSchemeMailto, 1019, 1020},
                        {kButtonWayOut, kSchemeNone, 1000, 1000},
                        {0, kSchemeHttp, 1000, 1000}};
  for (const Case& c : cases) {
    cSiteButton button;
    button.button_kind = c.kind;
    button.scheme = c.scheme;
    EXPECT_EQ(button.PointerImage(false), c.over) << c.kind << " " << c.scheme;
    EXPECT_EQ(button.PointerImage(true), c.pressed) << c.kind << " " << c.scheme;
  }
}

TEST_F(SiteDrawingTest, ProgressImageCyclesFramesAndFillsColumns) {
  std::vector<kprt_resource_image> images;
  for (int32_t id = 1001; id <= 1008; ++id) {
    const QRgb colour = id <= 1004 ? qRgba(id - 1000, 0, 0, 255) : qRgba(0, id - 1004, 0, 255);
    images.push_back({id, store.Pixels(40, 4, colour)});
  }
  kprt_ksites_update_resource_images_record record{0, static_cast<uint32_t>(images.size()),
                                                   images.data()};
  cResourceImages resources;
  ASSERT_TRUE(resources.Load(record));
  EXPECT_EQ(resources.Find(kSiteImageNone), nullptr);
  EXPECT_EQ(resources.Find(1013), nullptr);

  // Frames 1004, 1003, 1002, 1001, then 1004 again.
  const int32_t expected_empty[] = {1004, 1003, 1002, 1001, 1004};
  QImage sheet(40, 4 * 5, QImage::Format_ARGB32_Premultiplied);
  for (int i = 0; i < 5; ++i) {
    const int32_t e = expected_empty[i];
    const wnd::cBitmapPtr frame = resources.ProgressImage(50);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Image().pixel(19, 0), qRgba(0, e + 4 - 1004, 0, 255)) << i;
    EXPECT_EQ(frame->Image().pixel(20, 3), qRgba(e - 1000, 0, 0, 255)) << i;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 40; ++x) sheet.setPixel(x, i * 4 + y, frame->Image().pixel(x, y));
    }
  }
  sheet.save("progress-frames.png");
  resources.frame_counter = 0;
  EXPECT_EQ(resources.ProgressImage(1), resources.Find(1004));
  EXPECT_EQ(resources.ProgressImage(0), resources.Find(1003));
  EXPECT_EQ(resources.ProgressImage(100), resources.Find(1006));
  EXPECT_EQ(resources.ProgressImage(95), resources.scratch);

  // A command with count 0 empties the images.
  record.count = 0;
  ASSERT_TRUE(resources.Load(record));
  EXPECT_EQ(resources.ProgressImage(50), nullptr);
  EXPECT_EQ(resources.Find(1015), nullptr);
  // A count without entries is refused and leaves none.
  record = {0, 3, nullptr};
  EXPECT_FALSE(resources.Load(record));
  EXPECT_TRUE(resources.entries.empty());
}

TEST_F(SiteDrawingTest, ButtonListShorterThanTheRowsGivesButtonsOfNoKind) {
  cSiteSlide lead(kSlideLead);
  ASSERT_TRUE(lead.Build(TwoButtons(), entries, 1));
  EXPECT_EQ(lead.buttons[0]->button_kind, kButtonGotoSite);
  EXPECT_EQ(lead.buttons[1]->button_kind, 0);
  EXPECT_EQ(lead.buttons[1]->PointerImage(false), kSiteImageNone);
}

}  // namespace
