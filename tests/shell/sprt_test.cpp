// Sprites: scale requests and rendition switches, the picture geometry around the hotspot, the
// stepped reduction of large pictures, the animation controller on fake timers, and a real window
// showing exactly the picture it was given.
#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>
#include <vector>

#include "sprt/sprt.h"
#include "sprt_fixture.h"

namespace {

using sprt_test::Solid;

class SpriteTest : public sprt_test::SpriteWorld {};

// Keeps the id of each end notification, so a test can check both which animations ended and how
// often. With again set, the notification calls back into that controller; id 99 would then turn
// up in events if the controller accepted the new glide.
struct cRecordingSprite : sprt::cSlideSprite {
  void OnAnimEvent(int32_t id) override {
    events.push_back(id);
    if (again != nullptr) again->AnimateMove(99, {0.0, 0.0}, 0);
  }
  std::vector<int32_t> events;
  sprt::cSpriteAnimCtrl* again = nullptr;
};

// A request within 1e-13 of the current scale counts as no change: the scale stays exactly 1.0 and
// nothing is redrawn. The anchor that was set without being applied must still take effect, which
// clears anchor_moved.
TEST_F(SpriteTest, ScaleWithinEpsilonAppliesOnlyThePendingAnchor) {
  sprt::cSprite sprite;
  ASSERT_TRUE(sprite.SetPictureBitmap(Solid(100, 50), 50, 25));
  // Read after the picture is set, so the redraw caused by that call does not count.
  const int32_t redraws = sprite.redraw_count;
  sprite.SetAnchor({300.0, 200.0}, false);
  sprite.SetScale(1.0 + 1e-13, true);
  EXPECT_EQ(sprite.scale, 1.0);
  EXPECT_EQ(sprite.anchor.x, 300.0);
  EXPECT_EQ(sprite.anchor.y, 200.0);
  EXPECT_FALSE(sprite.anchor_moved);
  EXPECT_EQ(sprite.redraw_count, redraws);
}

// With no picture to place, SetScale keeps the number but leaves the anchor pending: anchor.x is
// still 0 and anchor_moved still true. An empty picture and a null bitmap are both refused with
// false.
TEST_F(SpriteTest, ScaleWithoutPictureIsOnlyStored) {
  sprt::cSprite sprite;
  sprite.SetAnchor({40.0, 30.0}, false);
  sprite.SetScale(2.0, true);
  EXPECT_EQ(sprite.scale, 2.0);
  EXPECT_TRUE(sprite.anchor_moved);
  EXPECT_EQ(sprite.anchor.x, 0.0);
  EXPECT_FALSE(sprite.SetPicture(cSpritePicture(), true));
  EXPECT_FALSE(sprite.SetPictureBitmap(nullptr, 0, 0));
}

TEST_F(SpriteTest, SlideSpriteSwitchesRenditionAtTheThreshold) {
  cRecordingSprite sprite;
  sprite.minimum_scale = 0.25;
  sprite.threshold_scale = 0.5;
  const wnd::cBitmapPtr normal = Solid(200, 100);
  const wnd::cBitmapPtr reduced = Solid(100, 50);
  sprite.SetRenditions(cSpritePicture(normal, 100, 50), cSpritePicture(reduced, 50, 25));
  ASSERT_EQ(sprite.source.bitmap, normal);
  struct Case {
    double requested;
    double scale;
    bool reduced_shown;
  };
  // The cases run in order on one sprite, so the rendition has to switch back and forth. Exactly
  // 0.5 shows the normal picture, so the reduced one belongs strictly below the threshold. 0.1 is
  // raised to the minimum of 0.25, and 3.0 comes down to 1.0 although the test sets no maximum.
  const Case cases[] = {{0.4, 0.4, true}, {0.5, 0.5, false}, {0.1, 0.25, true}, {3.0, 1.0, false}};
  for (const Case& c : cases) {
    sprite.SetScale(c.requested, true);
    EXPECT_EQ(sprite.scale, c.scale) << c.requested;
    EXPECT_EQ(sprite.source.bitmap, c.reduced_shown ? reduced : normal) << c.requested;
    EXPECT_EQ(sprite.drawn.bitmap, sprite.source.bitmap) << c.requested;
  }
}

// At scale 2 the left edge is 500 - 20 × 2 = 460. Moving the hotspot from 20 to 30 puts it 60
// pixels into the drawn picture, so the anchor has to become 460 + 60 = 520 for the picture to
// stay where it is. The vertical hotspot is unchanged, and so is anchor.y.
TEST_F(SpriteTest, NewHotspotKeepsTheLeftEdge) {
  sprt::cSprite sprite;
  const wnd::cBitmapPtr bitmap = Solid(100, 100);
  sprite.SetPictureBitmap(bitmap, 20, 20);
  sprite.SetAnchor({500.0, 400.0}, false);
  sprite.SetScale(2.0, true);
  ASSERT_EQ(sprite.drawn.PictureRect(sprite.anchor.x, sprite.anchor.y).x, 460.0);
  ASSERT_TRUE(sprite.SetPicture(cSpritePicture(bitmap, 30, 20), true));
  EXPECT_EQ(sprite.anchor.x, 520.0);
  EXPECT_EQ(sprite.anchor.y, 400.0);
  EXPECT_EQ(sprite.drawn.PictureRect(sprite.anchor.x, sprite.anchor.y).x, 460.0);
  EXPECT_EQ(sprite.drawn.w, 200.0);
}

// Target sizes of the scale draws, in order. It stands outside the test so that the hook's lambda
// can reach it without a capture.
std::vector<QSize> g_draws;

TEST_F(SpriteTest, LargeReductionsGoThroughSteps) {
  // The stepped path is tested with the smooth renderer off; the fixture's TearDown switches it on
  // again.
  wnd::cSmoothRenderer::SetAvailable(false);
  wnd::SetScaleDrawHook([](QSize from, QSize to) {
    (void)from;
    g_draws.push_back(to);
  });
  const wnd::cBitmapPtr tall = Solid(500, 1000);
  struct Case {
    double scale;
    bool high_quality;
    std::vector<int> heights;
  };
  // Each intermediate height is the final one doubled as long as it stays below the source's 1000.
  // For 0.3 the target is 300, so 600 comes first, while 1200 would be too large; for 0.2 the
  // steps are 800, 400 and 200. At 0.7 doubling gives 1400, so one draw is enough, as it is
  // without high quality.
  const Case cases[] = {
      {0.3, true, {600, 300}}, {0.2, true, {800, 400, 200}}, {0.2, false, {200}}, {0.7, true, {700}}};
  for (const Case& c : cases) {
    g_draws.clear();
    const cSpritePicture picture = cSpritePicture(tall, 0, 0).Scaled(c.scale);
    QImage canvas(static_cast<int>(picture.w), static_cast<int>(picture.h),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.fill(0);
    sprt::DrawPicture(picture, canvas, c.high_quality);
    std::vector<int> heights;
    for (const QSize& size : g_draws) heights.push_back(size.height());
    EXPECT_EQ(heights, c.heights) << c.scale;
    // The last pixel of the canvas must be opaque, which shows that the final step reaches the far
    // corner.
    EXPECT_EQ(qAlpha(canvas.pixel(canvas.width() - 1, canvas.height() - 1)), 255) << c.scale;
  }
  // TearDown does not remove this hook, so without this line later tests would go on adding to
  // g_draws.
  wnd::SetScaleDrawHook(nullptr);
}

TEST_F(SpriteTest, AnimatedScaleCloseToTheTargetIsSetAtOnce) {
  cRecordingSprite sprite;
  sprite.minimum_scale = 0.25;
  // With the threshold equal to the minimum, no clamped scale lies below it, so the rendition
  // switch stays out of this test.
  sprite.threshold_scale = 0.25;
  sprite.SetPictureBitmap(Solid(100, 100), 50, 50);
  sprite.SetScale(0.5, true);
  sprt::cSpriteAnimCtrl ctrl(&sprite, sprt::kCurveEaseOut);
  // A distance of 0.004 is too small to glide: the scale is set, the end is reported and no timer
  // is started, all within the call.
  ctrl.AnimateScale(7, 0.504);
  EXPECT_EQ(sprite.scale, 0.504);
  EXPECT_EQ(sprite.events, std::vector<int32_t>{7});
  EXPECT_EQ(ctrl.timer, nullptr);
  EXPECT_TRUE(timers.empty());

  // Further away it glides over 300 ms, clamped to the limits.
  ctrl.AnimateScale(8, 0.1);
  EXPECT_EQ(timers.size(), 1u);
  Advance(150);
  EXPECT_GT(sprite.scale, 0.25);
  EXPECT_LT(sprite.scale, 0.5);
  // Advance fires each timer once, so this single late tick, 350 ms after the start, must land
  // exactly on the clamped target, report the end and stop the timer.
  Advance(200);
  EXPECT_EQ(sprite.scale, 0.25);
  EXPECT_EQ(sprite.events, (std::vector<int32_t>{7, 8}));
  EXPECT_TRUE(timers.empty());
}

// Runs the glide twice, once to its natural end and once with the controller destroyed after 100
// ms. Either way the sprite must stand exactly on the target, with one end notification and no
// timer left.
TEST_F(SpriteTest, GlideEndsOnItsPointOnceAlsoWhenTheControllerGoes) {
  for (const bool destroy_midway : {false, true}) {
    cRecordingSprite sprite;
    sprite.SetPictureBitmap(Solid(40, 40), 20, 20);
    sprite.SetAnchor({100.0, 100.0}, true);
    // Declared after the sprite and so destroyed before it, because the controller still moves and
    // notifies the sprite while it is being destroyed.
    auto ctrl = std::make_unique<sprt::cSpriteAnimCtrl>(&sprite, sprt::kCurveEaseOut);
    ctrl->AnimateMove(3, {400.0, 300.0}, 0);
    Advance(100);
    EXPECT_GT(sprite.anchor.x, 100.0);
    EXPECT_LT(sprite.anchor.x, 400.0);
    if (destroy_midway) {
      // The end notification asks for a new glide: the dying controller ignores it.
      sprite.again = ctrl.get();
      ctrl.reset();
    } else {
      Advance(250);
    }
    EXPECT_EQ(sprite.anchor.x, 400.0) << destroy_midway;
    EXPECT_EQ(sprite.anchor.y, 300.0) << destroy_midway;
    EXPECT_EQ(sprite.events, std::vector<int32_t>{3}) << destroy_midway;
    EXPECT_TRUE(timers.empty()) << destroy_midway;
  }
}

TEST_F(SpriteTest, WindowShowsThePushedPictureAndLetsTransparentPixelsThrough) {
  // A transparent picture with an opaque block and, touching its lower right corner, a
  // half-transparent one. The mask must take in both blocks, (54, 34) being the last pixel of the
  // second, and leave out the empty areas.
  QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(0);
  {
    QPainter painter(&image);
    painter.fillRect(10, 5, 30, 20, QColor(30, 120, 200, 255));
    painter.fillRect(40, 25, 15, 10, QColor(0, 0, 0, 128));
  }
  auto bitmap = std::make_shared<wnd::cBitmap>();
  bitmap->Assign(image);
  sprt::cSprite sprite;
  ASSERT_TRUE(sprite.Create());
  sprite.SetAnchor({300.0, 200.0}, false);
  ASSERT_TRUE(sprite.SetPictureBitmap(bitmap, 30, 20));
  sprite.Show(wnd::kShowNA);
  // The window's corner is the anchor less the hotspot: 300 - 30 = 270 and 200 - 20 = 180.
  EXPECT_EQ(sprite.handle->geometry(), QRect(270, 180, 60, 40));
  EXPECT_EQ(sprite.handle->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            image);
  const QRegion mask = sprite.handle->mask();
  EXPECT_TRUE(mask.contains(QPoint(10, 5)));
  EXPECT_TRUE(mask.contains(QPoint(54, 34)));
  EXPECT_FALSE(mask.contains(QPoint(0, 0)));
  EXPECT_FALSE(mask.contains(QPoint(45, 10)));
  EXPECT_TRUE(sprite.IsInsideScreen());

  // A pure move only moves the window.
  const int32_t redraws = sprite.redraw_count;
  sprite.SetAnchor({1500.0, 300.0}, true);
  EXPECT_EQ(sprite.redraw_count, redraws);
  EXPECT_EQ(sprite.handle->pos(), QPoint(1470, 280));
  // The anchor at 1500 lies beyond the first screen, which ends at x = 1000.
  EXPECT_EQ(sprite.screen_index, 1);

  // A move of the window by someone else reaches the anchor only while no drag runs.
  sprite.MoveStart(0, 0);
  sprite.handle->move(1400, 250);
  EXPECT_EQ(sprite.anchor.x, 1500.0);
  sprite.MoveEnd(0, 0);
  sprite.handle->move(1410, 260);
  // Here the hotspot is added back to the window's corner: 1410 + 30 = 1440 and 260 + 20 = 280.
  // The requested anchor keeps the 1500 of the last SetAnchor call.
  EXPECT_EQ(sprite.anchor.x, 1440.0);
  EXPECT_EQ(sprite.anchor.y, 280.0);
  EXPECT_EQ(sprite.requested_anchor.x, 1500.0);
}

// The same picture at the seven display scales, side by side, for a person to look at.
TEST_F(SpriteTest, WritesTheScalesPicture) {
  QImage art(120, 120, QImage::Format_ARGB32_Premultiplied);
  art.fill(0);
  {
    QPainter painter(&art);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(40, 110, 200));
    painter.setPen(QPen(QColor(10, 30, 60), 4));
    painter.drawEllipse(6, 6, 108, 108);
    painter.setBrush(QColor(250, 210, 60));
    painter.drawRect(40, 40, 40, 40);
  }
  auto bitmap = std::make_shared<wnd::cBitmap>();
  bitmap->Assign(art);
  const double scales[] = {0.5, 0.625, 0.75, 1.0, 1.25, 1.5, 2.0};
  // The seven canvases are 915 pixels wide together and need 40 more for the gaps, and the tallest
  // is 240 high, so all fit. A larger scale in the list needs a larger sheet.
  QImage sheet(1100, 250, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(qRgba(255, 255, 255, 255));
  QPainter painter(&sheet);
  int x = 5;
  for (const double s : scales) {
    const cSpritePicture picture = cSpritePicture(bitmap, 60, 60).Scaled(s);
    QImage canvas(static_cast<int>(picture.w), static_cast<int>(picture.h),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.fill(0);
    sprt::DrawPicture(picture, canvas, true);
    EXPECT_EQ(canvas.width(), sprt::RoundToInt(120 * s));
    painter.drawImage(x, 5, canvas);
    x += canvas.width() + 5;
  }
  painter.end();
  EXPECT_TRUE(sheet.save("sprite-scales.png"));
}

}  // namespace
