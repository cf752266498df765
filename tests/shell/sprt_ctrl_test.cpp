// The drag and wheel controllers on a slide sprite whose normal picture is 400 × 300 with its
// content at {50, 50, 300, 200} and its hotspot in the middle, over two screens whose inner areas
// are {10, 10, 980, 780} and {1010, 10, 980, 780}.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sprt/sprt-ctrl.h"
#include "sprt_fixture.h"

namespace {

using sprt_test::Solid;

class ControllerTest : public sprt_test::SpriteWorld {
 protected:
  // reduced_content_x: where the reduced picture's content begins.
  void MakeSprite(double scale, double reduced_content_x = 25) {
    sprite.maximum_scale = 1.0;
    sprite.minimum_scale = 0.25;
    sprite.threshold_scale = 0.5;
    sprite.SetScale(scale, false);
    const int32_t rx = static_cast<int32_t>(reduced_content_x);
    sprite.SetRenditions(cSpritePicture(Solid(400, 300), 400, 300, cRect{50, 50, 300, 200}, 200, 150),
                         cSpritePicture(Solid(200, 150), 200, 150, cRect{rx, 25, 150, 100}, 100, 75));
    sprite.SetAnchor({500.0, 400.0}, true);
  }
  // A whole drag from one point through the others.
  void Drag(std::vector<QPoint> points, bool end = true) {
    ctrl.Start(points[0].x(), points[0].y());
    for (size_t i = 1; i < points.size(); ++i) ctrl.Step(points[i].x(), points[i].y());
    if (end) ctrl.End();
  }
  double ContentLeft() const {
    return sprite.drawn.ContentRect(sprite.anchor.x, sprite.anchor.y).x;
  }

  sprt::cSlideSprite sprite;
  sprt::cSlideMovingCtrl ctrl{&sprite};
};

TEST_F(ControllerTest, StepAtTheLastPointDoesNothing) {
  MakeSprite(1.0);
  sprt::cSpriteMovingCtrl plain(&sprite);
  for (sprt::cMovingCtrl* c : {static_cast<sprt::cMovingCtrl*>(&ctrl),
                               static_cast<sprt::cMovingCtrl*>(&plain)}) {
    c->Start(500, 400);
    c->Step(500, 400);
    EXPECT_TRUE(c->armed);
    EXPECT_EQ(sprite.anchor.x, 500.0);
    c->Step(530, 380);
    EXPECT_FALSE(c->armed);
    EXPECT_EQ(sprite.anchor.x, 530.0);
    EXPECT_EQ(sprite.anchor.y, 380.0);
    c->End();
    sprite.SetAnchor({500.0, 400.0}, true);
  }
}

TEST_F(ControllerTest, PushIntoTheLeftEdgeShrinksAroundThePivot) {
  struct Case {
    int grab_x;       // where the drag starts
    int to_x;         // where the pointer goes
    double reduced_x; // the reduced content's left edge
    double scale;
    bool reduced_shown;
  };
  const Case cases[] = {
      // The grab point (200 of the picture) is the pivot: the content edge stays on the area's.
      {500, 150, 25, 140.0 / 150.0, false},
      // Grabbed left of 30 % of the content (120 < 140): the point at 30 % is the pivot.
      {420, 70, 25, 80.0 / 90.0, false},
      // Below the threshold the reduced content's distance decides.
      {500, 70, 25, 60.0 / 175.0, true},
      // ... and the scale stays 0.0001 below the threshold.
      {500, 80, 130, 0.5 - 0.0001, true},
  };
  for (const Case& c : cases) {
    MakeSprite(1.0, c.reduced_x);
    ctrl.Cancel();
    Drag({{c.grab_x, 400}, {c.to_x, 400}});
    EXPECT_NEAR(sprite.scale, c.scale, 1e-9) << c.to_x;
    EXPECT_EQ(sprite.source.bitmap == sprite.reduced_picture.bitmap, c.reduced_shown) << c.to_x;
    EXPECT_TRUE(ctrl.at_edge);
  }
  MakeSprite(1.0);
  ctrl.Cancel();
  Drag({{500, 400}, {150, 400}});
  EXPECT_NEAR(ContentLeft(), 10.0, 1e-9);
}

TEST_F(ControllerTest, SnapThenFollowTheFitThenGrowBack) {
  MakeSprite(1.0);
  ctrl.Cancel();
  ctrl.Start(500, 400);
  ctrl.Step(150, 400);
  EXPECT_NEAR(sprite.scale, 140.0 / 150.0, 1e-9);
  // Moved back 5 pixels it follows the fitting scale, not 0.005 a pixel.
  ctrl.Step(155, 400);
  EXPECT_NEAR(sprite.scale, 145.0 / 150.0, 1e-9);
  ctrl.Step(400, 400);
  EXPECT_EQ(sprite.scale, 1.0);
  ctrl.End();
}

TEST_F(ControllerTest, ShrunkWindowGrowsByTheMovementAwayFromTheEdge) {
  MakeSprite(1.0);
  ctrl.Cancel();
  // A first drag ends pressed against the edge at 0.6.
  Drag({{500, 400}, {100, 400}});
  ASSERT_NEAR(sprite.scale, 0.6, 1e-9);
  ASSERT_TRUE(ctrl.at_edge);
  // The next drag keeps the natural size of 1: the window is shrunk.
  ctrl.Start(100, 400);
  ctrl.Step(110, 400);
  EXPECT_TRUE(ctrl.shrunk);
  EXPECT_NEAR(sprite.scale, 0.65, 1e-9);
  // Sliding along the edge grows nothing.
  ctrl.Step(110, 450);
  EXPECT_NEAR(sprite.scale, 0.65, 1e-9);
  ctrl.End();

  // A drag from deep down: 100 pixels away add 0.5, never more than fits.
  ctrl.Cancel();
  MakeSprite(1.0);
  Drag({{500, 400}, {70, 400}});
  const double low = sprite.scale;
  ASSERT_LT(low, 0.5);
  Drag({{70, 400}, {170, 400}});
  EXPECT_NEAR(sprite.scale, low + 0.5, 1e-9);
  EXPECT_LE(sprite.scale, 160.0 / 150.0);

  // Free of the edges it grows back to the natural size and no further.
  Drag({{170, 400}, {600, 400}});
  EXPECT_EQ(sprite.scale, 1.0);
  EXPECT_FALSE(ctrl.shrunk);
}

TEST_F(ControllerTest, CancelForgetsTheNaturalSize) {
  MakeSprite(1.0);
  ctrl.Cancel();
  Drag({{500, 400}, {100, 400}});
  ASSERT_NEAR(sprite.scale, 0.6, 1e-9);
  ctrl.Cancel();
  Drag({{100, 400}, {400, 400}});
  EXPECT_NEAR(ctrl.natural_scale, 0.6, 1e-9);
  EXPECT_NEAR(sprite.scale, 0.6, 1e-9);
  EXPECT_FALSE(ctrl.shrunk);
}

TEST_F(ControllerTest, StepOnTheBorderOfTwoScreensEnds) {
  MakeSprite(0.3);
  ctrl.Cancel();
  for (const int x : {995, 1000, 1005}) {
    Drag({{500, 400}, {x, 400}});
    EXPECT_LE(ctrl.last_screen_repeats, 2);
    EXPECT_TRUE(ctrl.screen_index == 0 || ctrl.screen_index == 1);
    sprite.SetAnchor({500.0, 400.0}, true);
  }
}

TEST_F(ControllerTest, WheelStepsClampRepeatAndPauseAtTheThreshold) {
  // Content 200 pixels of the source at 1.0 → position 100, unit 0.01.
  MakeSprite(1.0);
  sprite.maximum_scale = 2.0;
  sprt::cSpriteScaleCtrl wheel(&sprite);
  wheel.Start();
  struct Case {
    int32_t delta;
    double scale;
  };
  for (const Case& c : {Case{120, 1.05}, Case{-360, 1.0}, Case{0, 0.95}, Case{0, 0.95}}) {
    wheel.Step(c.delta);
    EXPECT_NEAR(sprite.scale, c.scale, 1e-12) << c.delta;
  }

  struct Detent {
    double start;
    int32_t delta;
    double first;
    double second;
  };
  for (const Detent& d : {Detent{0.52, -120, 0.5, 0.499}, Detent{0.45, 120, 0.5 - 1e-12, 0.501}}) {
    MakeSprite(d.start);
    sprt::cSpriteScaleCtrl detent(&sprite);
    detent.Start();
    detent.Step(d.delta);
    EXPECT_DOUBLE_EQ(sprite.scale, d.first) << d.start;
    EXPECT_EQ(sprite.source.bitmap, sprite.scale < 0.5 ? sprite.reduced_picture.bitmap
                                                       : sprite.normal_picture.bitmap);
    detent.Step(d.delta);
    EXPECT_DOUBLE_EQ(sprite.scale, d.second) << d.start;
    EXPECT_EQ(sprite.source.bitmap, sprite.scale < 0.5 ? sprite.reduced_picture.bitmap
                                                       : sprite.normal_picture.bitmap);
  }
}

TEST_F(ControllerTest, WheelOnAContentOfNoHeightDoesNothing) {
  sprt::cSprite flat;
  flat.maximum_scale = 2.0;
  flat.minimum_scale = 0.25;
  ASSERT_TRUE(flat.SetPicture(cSpritePicture(Solid(40, 1), 40, 1, cRect{0, 0, 40, 1}, 0, 0), true));
  flat.SetScale(0.4, true);
  sprt::cSpriteScaleCtrl wheel(&flat);
  wheel.Start();
  wheel.Step(120);
  wheel.Step(0);
  EXPECT_EQ(flat.scale, 0.4);
}

}  // namespace
