// The controllers that turn pointer positions and wheel steps into a sprite's anchor and scale:
// the plain drag of a sprite, the drag of a slide sprite whose screen edges are elastic (pushed
// against an edge it shrinks around a point of its content, pulled away it grows back), and the
// wheel scaling that steps the on-screen content height and pauses once at the threshold scale.
// GUI thread only.
#pragma once

#include <cstdint>

#include "sprt/sprt.h"

namespace sprt {

class cMovingCtrl {
 public:
  cMovingCtrl() = default;
  virtual ~cMovingCtrl() = default;
  cMovingCtrl(const cMovingCtrl&) = delete;
  cMovingCtrl& operator=(const cMovingCtrl&) = delete;

  // Arms a drag at the pointer point.
  virtual void Start(int32_t x, int32_t y);
  // Disarms.
  virtual void End();
  virtual void Step(int32_t x, int32_t y) {
    (void)x;
    (void)y;
  }
  virtual void Cancel() {}

  double drag_scale = 1.0;
  anim::cPoint target_anchor;
  int32_t last_x = 0;
  int32_t last_y = 0;
  int32_t start_x = 0;
  int32_t start_y = 0;
  bool armed = false;
};

// Drags a sprite so that its anchor keeps its distance to the pointer.
class cSpriteMovingCtrl : public cMovingCtrl {
 public:
  explicit cSpriteMovingCtrl(cSprite* moved_sprite) : sprite(moved_sprite) {}

  void Step(int32_t x, int32_t y) override;

  cSprite* sprite = nullptr;
  double grab_x = 0.0;
  double grab_y = 0.0;
};

// A point of the content that a shrinking sprite pivots on: its place in source-picture pixels,
// its offset to the grab point at the natural scale, and the factors that turn a distance to an
// edge into the scale at which the content edge reaches it (f0..f3 the normal picture's left,
// top, right and bottom edges, f4..f7 the reduced picture's).
struct cReferencePoint {
  double px = 0.0;
  double py = 0.0;
  double offset_x = 0.0;
  double offset_y = 0.0;
  double f[8] = {};
};

// The edges of the inner area a drag step found the picture crossing.
inline constexpr int kEdgeLeft = 0;
inline constexpr int kEdgeTop = 1;
inline constexpr int kEdgeRight = 2;
inline constexpr int kEdgeBottom = 3;

class cSlideMovingCtrl : public cMovingCtrl {
 public:
  explicit cSlideMovingCtrl(cSlideSprite* moved_sprite) : sprite(moved_sprite) {}

  void Step(int32_t x, int32_t y) override;
  // The next drag takes the sprite's present size as its natural size.
  void Cancel() override { at_edge = false; }

  // The largest scale at which the picture fits the inner area with the pointer at (x, y), and
  // the edges it crosses at the natural scale; sets at_edge.
  double EdgeLimit(int32_t x, int32_t y, bool flags[4]);

  cSlideSprite* sprite = nullptr;
  double grab_x = 0.0;
  double grab_y = 0.0;
  cRect grab_box;
  bool shrunk = false;
  double minimum_scale = 1.0;
  double natural_scale = 1.0;
  double natural_ratio = 1.0;
  bool at_edge = false;
  int32_t screen_index = 0;
  cReferencePoint g;
  cReferencePoint t;
  cReferencePoint l;
  cReferencePoint r;
  cReferencePoint b;
  // How many times the last step started again on another screen (at most twice).
  int32_t last_screen_repeats = 0;

 private:
  void FirstStep();
  void MakeReference(cReferencePoint* point, double px, double py) const;
  double Limit(double distance, const cReferencePoint& pivot, int edge) const;
};

// Wheel scaling: each step moves a position of half the on-screen content height by up to five
// pixels; the scale is the position times the unit.
class cSpriteScaleCtrl {
 public:
  explicit cSpriteScaleCtrl(cSprite* scaled_sprite) : sprite(scaled_sprite) {}
  virtual ~cSpriteScaleCtrl() = default;
  cSpriteScaleCtrl(const cSpriteScaleCtrl&) = delete;
  cSpriteScaleCtrl& operator=(const cSpriteScaleCtrl&) = delete;

  virtual void Start();
  virtual void Step(int32_t wheel_delta);
  virtual void End() {}

  cSprite* sprite = nullptr;
  double unit = 0.0;
  double upper = 2147483647.0;
  double lower = 0.0;
  double position = 0.0;
  int32_t last_delta = 0;
};

}  // namespace sprt
